#ifndef UPDATEATSTARTUP_H
#define UPDATEATSTARTUP_H

// The start-up's update step, run before the main window exists. Without an
// update server in the settings it returns at once. Otherwise it asks for a
// version newer than major.minor.fixed and, when there is one, waits up to
// 300 x 100 ms (events keep flowing) for the package to be handled.
// True only when the updater ran: the program then ends without a main
// window. In every other case, failures included, the start-up goes on.
bool updateAtStartup(int major, int minor, int fixed);

#endif // UPDATEATSTARTUP_H
