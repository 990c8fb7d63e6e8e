/*
 * Keeps a heap-allocated CPU mask sized for capacity CPUs, and hands its byte size to the CPU_*_S
 * macros and sched_setaffinity.
 */
#include "cpu_set_class.h"

CpuSet::CpuSet() : cpus(CPU_ALLOC(capacity)), bytes(CPU_ALLOC_SIZE(capacity))
{
    // CPU_ALLOC does not promise zeroed memory.
    clear();
}

CpuSet::~CpuSet()
{
    CPU_FREE(cpus);
}

void CpuSet::clear()
{
    CPU_ZERO_S(bytes, cpus);
}

void CpuSet::add(int cpu)
{
    if (cpu >= 0 && cpu < capacity)
        CPU_SET_S(static_cast<size_t>(cpu), bytes, cpus);
}

bool CpuSet::contains(int cpu) const
{
    return cpu >= 0 && cpu < capacity && CPU_ISSET_S(static_cast<size_t>(cpu), bytes, cpus);
}

void CpuSet::bindCallingThread() const
{
    // Pid 0 is the calling thread.
    sched_setaffinity(0, bytes, cpus);
}
