#include "platform/audio/ClipStream.h"

#include <algorithm>
#include <cstring>

namespace td {

static_assert((ClipStream::kRingFrames & (ClipStream::kRingFrames - 1)) == 0,
              "the ring is indexed by masking");

ClipStream::ClipStream(std::shared_ptr<const music::Song> song, int sampleRate)
    : song_(std::move(song)), sampleRate_(sampleRate > 0 ? sampleRate : 48000),
      frames_(music::songFrames(*song_, sampleRate_)),
      ring_(static_cast<size_t>(kRingFrames) * 2, int16_t{0}) {}

ClipStream::~ClipStream() = default;

bool ClipStream::prepare(const std::atomic<bool>& cancel) {
    if (frames_ <= 0)
        return false;
    auto r = std::make_unique<music::SongRenderer>(song_, sampleRate_);
    if (!r->warmUp(cancel))
        return false;
    renderer_ = std::move(r);
    ready_.store(true, std::memory_order_release);
    return true;
}

void ClipStream::renderBlock() {
    int16_t block[music::SongRenderer::kBlock * 2];
    const int n = renderer_->renderBlock(block);
    for (ptrdiff_t i = 0; i < n; ++i) {
        const auto slot = static_cast<size_t>((end_ + i) & (kRingFrames - 1)) * 2;
        ring_[slot] = block[i * 2];
        ring_[slot + 1] = block[i * 2 + 1];
    }
    end_ += n;
    if (end_ - first_ > kRingFrames) {
        const int64_t drop = end_ - kRingFrames - first_;
        first_ += drop;
        firstInLoop_ = (firstInLoop_ + drop) % frames_;
    }
}

const int16_t* ClipStream::at(int64_t frame, bool pull) {
    if (!ready() || frame < 0 || frame >= frames_)
        return nullptr;
    // The first time at or after the ring's oldest frame that the loop passes `frame`.
    int64_t offset = frame - firstInLoop_;
    if (offset < 0)
        offset += frames_;
    int64_t want = first_ + offset;
    if (want >= end_) {
        if (!pull)
            return nullptr;
        // Going on to it, or starting over from the top when that is shorter (a voice
        // restarted, or one moved on without being heard).
        if (want - end_ > frame) {
            renderer_->restart();
            first_ = end_ = firstInLoop_ = 0;
            want = frame;
        }
        while (end_ <= want)
            renderBlock();
    }
    return &ring_[static_cast<size_t>(want & (kRingFrames - 1)) * 2];
}

} // namespace td
