#pragma once

#include <cstddef>

/** Counts the heap allocations made by the current thread while an instance is alive
    (malloc, calloc, realloc and the aligned variants, which operator new also goes through).
    Counting is unavailable under sanitizers, which own the allocator themselves. */
class ThreadAllocationCounter
{
public:
    ThreadAllocationCounter();
    ~ThreadAllocationCounter();

    long getCount() const;

    /** The size in bytes of the largest single allocation asked for. */
    size_t getLargestRequest() const;

    static bool isAvailable();

    ThreadAllocationCounter (const ThreadAllocationCounter&) = delete;
    ThreadAllocationCounter& operator= (const ThreadAllocationCounter&) = delete;
};
