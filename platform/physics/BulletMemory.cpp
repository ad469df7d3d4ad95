#include "platform/physics/BulletMemory.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include <LinearMath/btAlignedAllocator.h>

#if defined(__SANITIZE_ADDRESS__)
#define TD_BULLET_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TD_BULLET_OWN_ALLOCATOR 1
#endif
#endif

namespace td {
namespace {

// Every block starts with this header; the caller's memory follows it, 16-byte aligned as
// malloc's is (Bullet aligns further itself, inside what it asked for).
struct alignas(16) Header {
    uint64_t check;
    uint64_t sizeClass;
};
static_assert(sizeof(Header) == 16);

constexpr uint64_t kCheck = 0x7d5b'3a91'c4e2'0f66ull;
constexpr size_t kSmallest = 32;
constexpr uint64_t kClasses = 16; // 32 bytes to 1 MB; larger blocks go straight to the heap
constexpr uint64_t kLarge = kClasses;

struct FreeBlock {
    FreeBlock* next;
};

std::mutex gLock;
FreeBlock* gFree[kClasses] = {};
std::atomic<long> gHeapBlocks{0};

uint64_t classFor(size_t n) {
    uint64_t c = 0;
    size_t size = kSmallest;
    while (size < n && c < kClasses) {
        size <<= 1;
        ++c;
    }
    return c;
}

size_t classSize(uint64_t c) {
    return kSmallest << c;
}

void* fromHeap(uint64_t c, size_t payload) {
    gHeapBlocks.fetch_add(1, std::memory_order_relaxed);
    auto* h = static_cast<Header*>(std::malloc(sizeof(Header) + payload));
    if (!h)
        return nullptr;
    h->sizeClass = c;
    h->check = kCheck;
    return h + 1;
}

[[maybe_unused]] void* poolAlloc(size_t n) {
    const uint64_t c = classFor(n);
    if (c == kLarge)
        return fromHeap(kLarge, n);
    {
        std::lock_guard<std::mutex> lock(gLock);
        if (FreeBlock* b = gFree[c]) {
            gFree[c] = b->next;
            return b;
        }
    }
    return fromHeap(c, classSize(c));
}

[[maybe_unused]] void poolFree(void* p) {
    if (!p)
        return;
    Header* h = static_cast<Header*>(p) - 1;
    if (h->check != kCheck) {
        // Not one of ours: made before the lists were installed, with Bullet's default malloc.
        std::free(p);
        return;
    }
    if (h->sizeClass >= kClasses) {
        std::free(h);
        return;
    }
    std::lock_guard<std::mutex> lock(gLock);
    auto* b = static_cast<FreeBlock*>(p);
    b->next = gFree[h->sizeClass];
    gFree[h->sizeClass] = b;
}

} // namespace

void installBulletMemory() {
#ifndef TD_BULLET_OWN_ALLOCATOR
    static const bool installed = [] {
        btAlignedAllocSetCustom(poolAlloc, poolFree);
        return true;
    }();
    (void)installed;
#endif
}

long bulletMemoryHeapBlocks() {
    return gHeapBlocks.load(std::memory_order_relaxed);
}

} // namespace td
