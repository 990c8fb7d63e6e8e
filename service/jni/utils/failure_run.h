#pragma once

// A failure that may repeat at every reading is logged once when its run
// begins and once, with a count, when it ends; the caller writes both lines.
class FailureRun {
public:
    // Counts a failure: true for the first of a run.
    bool failed() { return count++ == 0; }
    // Ends the run: the number of failures it held, 0 when none was under way.
    int recovered()
    {
        const int ended = count;
        count = 0;
        return ended;
    }

private:
    int count = 0;
};
