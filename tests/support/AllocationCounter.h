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

/** Counts what the current thread does that a real-time thread must not, while an instance is
    alive: heap allocations and frees (as above), lock waits (pthread mutexes, read-write locks,
    condition waits, semaphores) and system calls that read, write, poll, sleep, signal a waiting
    thread or yield (write, read, poll, ppoll, send, recv and their message forms,
    nanosleep, usleep, sched_yield, condition signals, semaphore posts). The program's own
    definitions of those functions count and then call the C library's.

    It misses what does not go through those entry points: the C library's internal calls (its
    own locks inside malloc or stdio), a raw `syscall()` or futex, a system call made by inline
    assembly, and work done by another thread on this one's behalf. Unavailable under sanitizers,
    whose interceptors own these functions. */
class ThreadRealtimeCounter
{
public:
    ThreadRealtimeCounter();
    ~ThreadRealtimeCounter();

    long getAllocations() const;
    long getFrees() const;
    long getLockWaits() const;
    long getSystemCalls() const;

    static bool isAvailable();

    ThreadRealtimeCounter (const ThreadRealtimeCounter&) = delete;
    ThreadRealtimeCounter& operator= (const ThreadRealtimeCounter&) = delete;
};
