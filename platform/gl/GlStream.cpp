#include "platform/gl/GlStream.h"

#include <algorithm>
#include <atomic>

namespace td::gl {

namespace {

std::atomic<uint64_t> presented{0};

// Beyond this many copies a write reuses the oldest one and lets the driver wait for it: a
// caller that never presents (a test drawing into one frame over and over) stays bounded.
constexpr size_t kMaxCopies = 6;

} // namespace

uint64_t presentedFrames() {
    return presented.load(std::memory_order_relaxed);
}

void framePresented() {
    presented.fetch_add(1, std::memory_order_relaxed);
}

GLuint StreamBuffer::write(GLenum target, const void* data, size_t bytes) {
    const uint64_t now = presentedFrames();
    // A copy last written two presents ago or earlier is no longer read by any frame.
    Copy* pick = nullptr;
    for (Copy& c : copies_)
        if (!c.used || c.frame + 2 <= now) {
            pick = &c;
            break;
        }
    if (!pick && copies_.size() < kMaxCopies) {
        if (copies_.capacity() < kMaxCopies)
            copies_.reserve(kMaxCopies);
        pick = &copies_.emplace_back();
        glGenBuffers(1, &pick->name);
    }
    if (!pick)
        pick = &*std::min_element(copies_.begin(), copies_.end(),
                                  [](const Copy& a, const Copy& b) { return a.frame < b.frame; });
    pick->used = true;
    pick->frame = now;
    glBindBuffer(target, pick->name);
    if (bytes > pick->capacity) {
        pick->capacity = std::max(bytes, pick->capacity * 2);
        glBufferData(target, static_cast<GLsizeiptr>(pick->capacity), nullptr, GL_DYNAMIC_DRAW);
    }
    if (bytes)
        glBufferSubData(target, 0, static_cast<GLsizeiptr>(bytes), data);
    current_ = pick->name;
    return pick->name;
}

void StreamBuffer::release() {
    for (Copy& c : copies_)
        glDeleteBuffers(1, &c.name);
    copies_.clear();
    current_ = 0;
}

} // namespace td::gl
