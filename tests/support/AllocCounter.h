#pragma once
// Counts every heap allocation the game thread makes: include in exactly one file of a benchmark
// or a test executable (other files of it define TD_ALLOC_COUNTER_USE_ONLY first, to read the
// count without defining the functions again). It defines the C allocation functions in the
// executable, which takes them in place of the C library's for the whole process (SDL, SQLite,
// Bullet and the C++ runtime's operator new all end up here), and forwards them to the C library's
// own allocator. Bullet allocates through malloc too (the physics layer's free lists for it take
// their blocks from malloc), so its allocations are counted with the rest.
//
// Only threads that asked to be counted are counted: the thread that runs static initialisation
// (the main thread, where the game runs) asks by default; the mixer and the decoding workers do
// not.
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#error "the allocation counter replaces the allocator; leave it out of sanitizer builds"
#endif

// glibc's own allocator entry points, which the counting versions forward to: the reserved names
// are theirs, not ours.
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
}
// NOLINTEND(bugprone-reserved-identifier)

namespace testsupport {

inline std::atomic<long> gAllocations{0};
// Constant-initialised, so reading it inside malloc never runs an initialiser.
inline constinit thread_local bool tCounted = false;

/// Heap allocations made so far on counted threads (malloc, calloc, realloc, the aligned
/// allocations, and through them operator new and Bullet's allocator).
inline long allocations() {
    return gAllocations.load(std::memory_order_relaxed);
}
/// Counts (or stops counting) the allocations of the calling thread.
inline void countThisThread(bool on = true) {
    tCounted = on;
}

/// Called on every counted allocation when set: a place to stop a debugger at.
inline void (*gOnAllocation)() = nullptr;

inline void counted() {
    if (!tCounted)
        return;
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (gOnAllocation) {
        tCounted = false;
        gOnAllocation();
        tCounted = true;
    }
}

inline bool validAlignment(std::size_t a) {
    return a >= sizeof(void*) && (a & (a - 1)) == 0;
}

// Runs during static initialisation, on the main thread.
inline const bool gInstalled = [] {
    tCounted = true;
    return true;
}();

} // namespace testsupport

#if !defined(TD_ALLOC_COUNTER_USE_ONLY)
extern "C" {
void* malloc(std::size_t n) noexcept {
    testsupport::counted();
    return __libc_malloc(n);
}
void* calloc(std::size_t count, std::size_t n) noexcept {
    testsupport::counted();
    return __libc_calloc(count, n);
}
void* realloc(void* p, std::size_t n) noexcept {
    testsupport::counted();
    return __libc_realloc(p, n);
}
void* memalign(std::size_t alignment, std::size_t n) noexcept {
    testsupport::counted();
    return __libc_memalign(alignment, n);
}
void* aligned_alloc(std::size_t alignment, std::size_t n) noexcept {
    testsupport::counted();
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t n) noexcept {
    if (!testsupport::validAlignment(alignment))
        return EINVAL;
    testsupport::counted();
    void* p = __libc_memalign(alignment, n);
    if (!p && n)
        return ENOMEM;
    *out = p;
    return 0;
}
}
#endif
