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
#define MARVOLI_COUNT_ALLOCATIONS 1
#endif
#ifndef MARVOLI_COUNT_ALLOCATIONS
#define MARVOLI_COUNT_ALLOCATIONS 0
#endif

namespace
{
__attribute__ ((tls_model ("initial-exec"))) thread_local int countingDepth = 0;
__attribute__ ((tls_model ("initial-exec"))) thread_local long allocations = 0;
__attribute__ ((tls_model ("initial-exec"))) thread_local size_t largestRequest = 0;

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
        noteAllocation (n * size);
        return __libc_calloc (n, size);
    }
    void* realloc (void* p, size_t n)
    {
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

ThreadAllocationCounter::ThreadAllocationCounter()
{
    if (countingDepth++ == 0)
    {
        allocations = 0;
        largestRequest = 0;
    }
}

ThreadAllocationCounter::~ThreadAllocationCounter()
{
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
    return MARVOLI_COUNT_ALLOCATIONS != 0;
}
