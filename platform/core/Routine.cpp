#include "platform/core/Routine.h"

#include <algorithm>
#include <new>

namespace td {

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer sees every frame: reuse would hide a use after free.
namespace detail {
void* routineAlloc(std::size_t n) {
    return ::operator new(n);
}
void routineFree(void* p, std::size_t) noexcept {
    ::operator delete(p);
}
} // namespace detail

void reserveRoutineFrames(std::size_t, int) {}
#else
namespace {

constexpr std::size_t kGrain = 64;
constexpr std::size_t kClasses = 32; // frames up to 2 KiB are kept; larger ones use the heap

struct FreeFrame {
    FreeFrame* next;
};

// Routines run on the main thread only, so plain lists do.
FreeFrame* gFree[kClasses] = {};
int gFreeCount[kClasses] = {};

std::size_t sizeClass(std::size_t n) {
    return (n + kGrain - 1) / kGrain;
}

void keep(void* p, std::size_t c) {
    auto* f = static_cast<FreeFrame*>(p);
    f->next = gFree[c - 1];
    gFree[c - 1] = f;
    ++gFreeCount[c - 1];
}

} // namespace

namespace detail {
void* routineAlloc(std::size_t n) {
    std::size_t c = sizeClass(n);
    if (c == 0 || c > kClasses)
        return ::operator new(n);
    if (FreeFrame* f = gFree[c - 1]) {
        gFree[c - 1] = f->next;
        --gFreeCount[c - 1];
        return f;
    }
    return ::operator new(c* kGrain);
}

void routineFree(void* p, std::size_t n) noexcept {
    std::size_t c = sizeClass(n);
    if (c == 0 || c > kClasses) {
        ::operator delete(p);
        return;
    }
    keep(p, c);
}
} // namespace detail

void reserveRoutineFrames(std::size_t bytes, int count) {
    const std::size_t last = std::min(sizeClass(bytes), kClasses);
    for (std::size_t c = 1; c <= last; ++c)
        while (gFreeCount[c - 1] < count)
            keep(::operator new(c* kGrain), c);
}
#endif

} // namespace td
