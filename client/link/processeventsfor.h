#ifndef PROCESSEVENTSFOR_H
#define PROCESSEVENTSFOR_H

// Waits msec milliseconds (monotonic) while the event loop keeps running, so
// socket reads, process results and clicks are handled meanwhile.
void processEventsFor(int msec);

#endif // PROCESSEVENTSFOR_H
