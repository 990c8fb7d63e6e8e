#pragma once

#include <sched.h>

#include <cstddef>

// A set of the CPUs 0 to 1023, whatever size the C library gives cpu_set_t
// (32-bit Android's holds only 32 CPUs).
class CpuSet {
public:
    static constexpr int capacity = 1024;

    CpuSet();
    ~CpuSet();

    CpuSet(const CpuSet &) = delete;
    CpuSet &operator=(const CpuSet &) = delete;

    void clear();
    // Numbers outside 0 to capacity - 1 are left out.
    void add(int cpu);
    bool contains(int cpu) const;

    // Binds the calling thread to the set; an empty set is refused, which
    // leaves the thread unbound.
    void bindCallingThread() const;

private:
    cpu_set_t *cpus;
    size_t bytes;
};
