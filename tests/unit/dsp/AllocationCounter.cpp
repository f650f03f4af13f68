/*
 * Counts heap allocations made on the current thread while at least one ThreadAllocationCounter is
 * alive. On glibc builds without the address or thread sanitizer, it replaces malloc, calloc,
 * realloc, memalign, aligned_alloc and posix_memalign with versions that bump a thread-local count
 * and then forward to glibc's own allocator. Elsewhere nothing is counted, and isAvailable reports
 * false. Nested counters share one count.
 */
#include "support/AllocationCounter.h"

#include <cstddef>
#include <cstdlib>

#if defined(__GLIBC__) && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
 #define MARVOLI_COUNT_ALLOCATIONS 1
#else
 #define MARVOLI_COUNT_ALLOCATIONS 0
#endif

namespace
{
// Initial-exec storage is reached without calling into the dynamic loader, which could otherwise
// allocate from inside these replacements.
__attribute__ ((tls_model ("initial-exec"))) thread_local int countingDepth = 0;
__attribute__ ((tls_model ("initial-exec"))) thread_local long allocations = 0;

inline void noteAllocation() noexcept
{
    if (countingDepth > 0)
        ++allocations;
}
} // namespace

#if MARVOLI_COUNT_ALLOCATIONS
// glibc lets a program replace its allocator; these forward to glibc's own after counting.
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void* __libc_memalign (size_t, size_t);
void __libc_free (void*);

void* malloc (size_t n) { noteAllocation(); return __libc_malloc (n); }
void* calloc (size_t n, size_t size) { noteAllocation(); return __libc_calloc (n, size); }
void* realloc (void* p, size_t n) { noteAllocation(); return __libc_realloc (p, n); }
void* memalign (size_t alignment, size_t n) { noteAllocation(); return __libc_memalign (alignment, n); }
void* aligned_alloc (size_t alignment, size_t n) { noteAllocation(); return __libc_memalign (alignment, n); }
// Freeing is not an allocation, so it is forwarded uncounted.
void free (void* p) { __libc_free (p); }

int posix_memalign (void** result, size_t alignment, size_t n)
{
    noteAllocation();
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
    // Only the outermost counter clears the count, so an inner counter also reports allocations
    // made earlier under the outer one.
    if (countingDepth++ == 0)
        allocations = 0;
}

ThreadAllocationCounter::~ThreadAllocationCounter() { --countingDepth; }

long ThreadAllocationCounter::getCount() const { return allocations; }

bool ThreadAllocationCounter::isAvailable() { return MARVOLI_COUNT_ALLOCATIONS != 0; }
