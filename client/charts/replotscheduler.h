#ifndef REPLOTSCHEDULER_H
#define REPLOTSCHEDULER_H

class CustomPlot;

// Replots plots whose picture changed, from one shared timer at up to 60 Hz.
// A plot is marked when a sample, its range or curves, the pointer or the
// selection change; with nothing changing, nothing runs.
class ReplotScheduler
{
public:
    static void add(CustomPlot* plot);
    static void remove(CustomPlot* plot);
    static void markDirty(CustomPlot* plot);
    // The pointer and the selection are shared: every plot draws them.
    static void markAllDirty();
    // Replots every marked plot now.
    static void flush();
    static bool isPending();
};

#endif // REPLOTSCHEDULER_H
