#ifndef NEXTPASS_H
#define NEXTPASS_H

// The wait of work split over passes of the event loop: a timer of 0 ms is
// a posted call, taken in the same pass as the work that posted it; one of
// 1 ms waits for the next pass.
constexpr int kNextPassMs = 1;

#endif // NEXTPASS_H
