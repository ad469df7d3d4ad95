#pragma once
// Buffers rewritten every frame without new storage each time.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <GLES3/gl3.h>

namespace td::gl {

/// Frames presented so far. The renderer keeps at most one frame in flight, so whatever a
/// frame two or more presents ago read is free to overwrite.
uint64_t presentedFrames();
/// Called once per presented frame, after waiting for the frame before it.
void framePresented();

/// Data drawn once per frame (instances, particles, interface quads). Each write goes into a
/// copy no queued frame reads, so it neither waits for the rasteriser nor makes the driver
/// allocate fresh storage as orphaning would; copies are made while warming up and then
/// reused. Buffers are the current context's: `release` them while it is current.
class StreamBuffer {
public:
    StreamBuffer() = default;
    StreamBuffer(const StreamBuffer&) = delete;
    StreamBuffer& operator=(const StreamBuffer&) = delete;
    ~StreamBuffer() = default; // GL names go in `release`, while their context is current

    /// Writes `bytes` of `data` into a free copy and leaves it bound to `target`.
    GLuint write(GLenum target, const void* data, size_t bytes);
    /// Deletes every copy.
    void release();
    /// Forgets every copy without deleting it (its context is gone, and the names with it).
    void abandon() {
        copies_.clear();
        current_ = 0;
    }
    /// Copies made so far (for tests).
    size_t copies() const { return copies_.size(); }
    /// The copy written last (bound by `write`), 0 before any write.
    GLuint current() const { return current_; }

private:
    struct Copy {
        GLuint name = 0;
        size_t capacity = 0;
        uint64_t frame = 0; // when last written
        bool used = false;
    };
    std::vector<Copy> copies_;
    GLuint current_ = 0;
};

} // namespace td::gl
