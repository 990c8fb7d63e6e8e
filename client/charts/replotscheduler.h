#ifndef REPLOTSCHEDULER_H
#define REPLOTSCHEDULER_H

class Replottable;

// Replots plots whose picture changed, from one shared timer at up to 60 Hz.
// A plot is marked when a sample, its range or curves, or the pointer
// change; with nothing changing, nothing runs.
class ReplotScheduler
{
public:
    static void add(Replottable* plot);
    static void remove(Replottable* plot);
    static void markDirty(Replottable* plot);
    // Every plot, as when something all of them draw changed.
    static void markAllDirty();
    // Replots every marked plot now.
    static void flush();
    static bool isPending();
};

#endif // REPLOTSCHEDULER_H
