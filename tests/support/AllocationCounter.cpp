/*
 * Counts what the current thread does while a counter object is alive: heap allocations and frees,
 * lock calls, and certain blocking or I/O calls. It does this by defining the program's own malloc
 * family and pthread, semaphore and I/O entry points, which bump thread_local tallies and forward
 * to the C library. Counting is compiled in only on glibc without a detected sanitizer. Both
 * counter classes share one depth and one set of tallies. Constructing either enters a scope,
 * destroying it leaves, and the getters read the live tallies.
 */
#include "support/AllocationCounter.h"

#include <cstddef>
#include <cstdlib>

// Sanitizers replace the allocator themselves; elsewhere glibc lets the program replace it.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MARVOLI_COUNT_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define MARVOLI_COUNT_ALLOCATIONS 0
#endif
#endif
#if ! defined(MARVOLI_COUNT_ALLOCATIONS) && defined(__GLIBC__)
// Counting needs glibc because the replacements below forward to its __libc_* entry points.
#define MARVOLI_COUNT_ALLOCATIONS 1
#endif
#ifndef MARVOLI_COUNT_ALLOCATIONS
#define MARVOLI_COUNT_ALLOCATIONS 0
#endif

namespace
{
// The initial-exec model reaches each variable at a fixed offset from the thread pointer, so
// reading it from inside malloc or a lock wrapper needs no dynamic TLS lookup. Depth above zero
// means some counter scope is open on this thread.
__attribute__ ((tls_model ("initial-exec"))) thread_local int countingDepth = 0;
__attribute__ ((tls_model ("initial-exec"))) thread_local long allocations = 0;
__attribute__ ((tls_model ("initial-exec"))) thread_local size_t largestRequest = 0;
__attribute__ ((tls_model ("initial-exec"))) thread_local long frees = 0;
__attribute__ ((tls_model ("initial-exec"))) thread_local long lockWaits = 0;
__attribute__ ((tls_model ("initial-exec"))) thread_local long systemCalls = 0;

// Requests of 16, 4096 and 64 bytes inside a scope leave allocations at 3 and largestRequest at
// 4096; outside every scope nothing changes.
inline void noteAllocation (size_t bytes) noexcept
{
    if (countingDepth > 0)
    {
        ++allocations;
        if (bytes > largestRequest)
            largestRequest = bytes;
    }
}
} // namespace

#if MARVOLI_COUNT_ALLOCATIONS
// One replacement for the whole test program: these forward to glibc's own after counting.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    void* malloc (size_t n)
    {
        noteAllocation (n);
        return __libc_malloc (n);
    }
    void* calloc (size_t n, size_t size)
    {
        // The product is recorded as the request, so calloc (10, 8) counts as one 80-byte
        // allocation.
        noteAllocation (n * size);
        return __libc_calloc (n, size);
    }
    void* realloc (void* p, size_t n)
    {
        // Every realloc counts as one allocation, whether it grows, shrinks or starts from a null
        // pointer.
        noteAllocation (n);
        return __libc_realloc (p, n);
    }
    void* memalign (size_t alignment, size_t n)
    {
        noteAllocation (n);
        return __libc_memalign (alignment, n);
    }
    void* aligned_alloc (size_t alignment, size_t n)
    {
        noteAllocation (n);
        return __libc_memalign (alignment, n);
    }
    void free (void* p)
    {
        // Freeing a null pointer is not counted.
        if (countingDepth > 0 && p != nullptr)
            ++frees;
        __libc_free (p);
    }

    int posix_memalign (void** result, size_t alignment, size_t n)
    {
        noteAllocation (n);
        auto* p = __libc_memalign (alignment, n);
        if (p == nullptr)
            return 12; // ENOMEM
        *result = p;
        return 0;
    }
}
#endif

namespace
{
/** The outermost counting scope of a thread starts every count from zero. */
void beginCounting() noexcept
{
    // Post-increment tests the depth before entering, so only the outermost scope zeroes the
    // tallies. A nested counter therefore reports everything since the outer one began.
    if (countingDepth++ == 0)
    {
        allocations = 0;
        largestRequest = 0;
        frees = lockWaits = systemCalls = 0;
    }
}
} // namespace

ThreadAllocationCounter::ThreadAllocationCounter()
{
    beginCounting();
}

ThreadAllocationCounter::~ThreadAllocationCounter()
{
    // Leaving only lowers the depth; the tallies keep their values until the next outermost scope
    // starts.
    --countingDepth;
}

long ThreadAllocationCounter::getCount() const
{
    return allocations;
}

size_t ThreadAllocationCounter::getLargestRequest() const
{
    return largestRequest;
}

bool ThreadAllocationCounter::isAvailable()
{
    // When false, no replacement exists and every getter stays at zero.
    return MARVOLI_COUNT_ALLOCATIONS != 0;
}

//==============================================================================
#if MARVOLI_COUNT_ALLOCATIONS
// Declared here with plain types, so that no system header's declaration of them is seen.
extern "C" void* dlsym (void*, const char*);

namespace
{
void* const nextDefinition = reinterpret_cast<void*> (-1L); // RTLD_NEXT

template <typename Function>
Function next (const char* name)
{
    // Asking for the next definition after this object finds the C library's function of that name
    // rather than the wrapper defined here.
    return reinterpret_cast<Function> (dlsym (nextDefinition, name));
}

inline void noteLock() noexcept
{
    // Every call counts, whether or not the lock was free.
    if (countingDepth > 0)
        ++lockWaits;
}

inline void noteSystemCall() noexcept
{
    if (countingDepth > 0)
        ++systemCalls;
}
} // namespace

// Each forwards to the C library's own after counting. The pointer is looked up on first use
// without a guarded static, whose guard could itself take a mutex and come back here.
#define MARVOLI_FORWARD(note, ret, name, params, args)  \
    namespace                                           \
    {                                                   \
    ret (*real_##name) params = nullptr;                \
    }                                                   \
    extern "C" ret name params                          \
    {                                                   \
        note();                                         \
        if (real_##name == nullptr)                     \
            real_##name = next<ret (*) params> (#name); \
        return real_##name args;                        \
    }

// Each line defines an extern "C" function of that name that counts, then calls the looked-up C
// library version with the same arguments.
MARVOLI_FORWARD (noteLock, int, pthread_mutex_lock, (void* m), (m))
MARVOLI_FORWARD (noteLock, int, pthread_mutex_trylock, (void* m), (m))
MARVOLI_FORWARD (noteLock, int, pthread_mutex_timedlock, (void* m, const void* t), (m, t))
MARVOLI_FORWARD (noteLock, int, pthread_rwlock_rdlock, (void* l), (l))
MARVOLI_FORWARD (noteLock, int, pthread_rwlock_wrlock, (void* l), (l))
MARVOLI_FORWARD (noteLock, int, pthread_cond_wait, (void* c, void* m), (c, m))
MARVOLI_FORWARD (noteLock, int, pthread_cond_timedwait, (void* c, void* m, const void* t), (c, m, t))
MARVOLI_FORWARD (noteLock, int, sem_wait, (void* s), (s))
MARVOLI_FORWARD (noteLock, int, sem_timedwait, (void* s, const void* t), (s, t))
MARVOLI_FORWARD (noteSystemCall, int, pthread_cond_signal, (void* c), (c))
MARVOLI_FORWARD (noteSystemCall, int, pthread_cond_broadcast, (void* c), (c))
MARVOLI_FORWARD (noteSystemCall, int, sem_post, (void* s), (s))
MARVOLI_FORWARD (noteSystemCall, long, write, (int fd, const void* b, unsigned long n), (fd, b, n))
MARVOLI_FORWARD (noteSystemCall, long, read, (int fd, void* b, unsigned long n), (fd, b, n))
MARVOLI_FORWARD (noteSystemCall, int, poll, (void* fds, unsigned long n, int timeout), (fds, n, timeout))
MARVOLI_FORWARD (noteSystemCall, int, ppoll, (void* fds, unsigned long n, const void* t, const void* s), (fds, n, t, s))
MARVOLI_FORWARD (noteSystemCall, long, send, (int fd, const void* b, unsigned long n, int f), (fd, b, n, f))
MARVOLI_FORWARD (noteSystemCall, long, sendmsg, (int fd, const void* m, int f), (fd, m, f))
MARVOLI_FORWARD (noteSystemCall, long, recv, (int fd, void* b, unsigned long n, int f), (fd, b, n, f))
MARVOLI_FORWARD (noteSystemCall, long, recvmsg, (int fd, void* m, int f), (fd, m, f))
MARVOLI_FORWARD (noteSystemCall, int, nanosleep, (const void* t, void* r), (t, r))
MARVOLI_FORWARD (noteSystemCall, int, usleep, (unsigned int us), (us))
MARVOLI_FORWARD (noteSystemCall, int, sched_yield, (), ())

#undef MARVOLI_FORWARD
#endif

ThreadRealtimeCounter::ThreadRealtimeCounter()
{
    // Shares depth and tallies with ThreadAllocationCounter, so nesting either kind inside the
    // other never resets the counts.
    beginCounting();
}

ThreadRealtimeCounter::~ThreadRealtimeCounter()
{
    --countingDepth;
}

long ThreadRealtimeCounter::getAllocations() const
{
    return allocations;
}

long ThreadRealtimeCounter::getFrees() const
{
    return frees;
}

long ThreadRealtimeCounter::getLockWaits() const
{
    return lockWaits;
}

long ThreadRealtimeCounter::getSystemCalls() const
{
    return systemCalls;
}

bool ThreadRealtimeCounter::isAvailable()
{
    // Follows the same compile-time switch as the allocation counter.
    return MARVOLI_COUNT_ALLOCATIONS != 0;
}
