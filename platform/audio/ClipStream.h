#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/audio/MusicEngine.h"

namespace td {

/// A music track played without keeping it whole: its song renders block by block into a
/// short ring just ahead of the voice reading it, going on across the loop point, so a minute
/// of stereo music costs a few kilobytes instead of megabytes. The samples are the same as a
/// whole rendering of the song.
///
/// Made on the game thread, prepared on a background thread (`prepare`), then read only by
/// the mixing side. The voice that started the track last owns it: it moves the ring on;
/// other voices hear what the ring holds (the owner's last moments) and silence elsewhere.
class ClipStream {
public:
    /// Frames the ring holds: enough for any pitch over a mixer block.
    static constexpr int64_t kRingFrames = 8192;

    ClipStream(std::shared_ptr<const music::Song> song, int sampleRate);
    ~ClipStream();
    ClipStream(const ClipStream&) = delete;
    ClipStream& operator=(const ClipStream&) = delete;

    const std::shared_ptr<const music::Song>& song() const { return song_; }
    int sampleRate() const { return sampleRate_; }
    /// Frames in one loop.
    int64_t frames() const { return frames_; }
    /// Runs up to the top of the song (background thread). False when cancelled.
    bool prepare(const std::atomic<bool>& cancel);
    bool ready() const { return ready_.load(std::memory_order_acquire); }

    // --- the mixing side
    /// The voice `owner` (slot and generation) reads from now on.
    void setOwner(uint64_t owner) { owner_ = owner; }
    bool ownedBy(uint64_t owner) const { return owner_ == owner; }
    /// The stored stereo pair of loop frame `frame` (0 to `frames()`), or null when the ring
    /// does not hold it. With `pull` the ring moves on (or starts over) to reach it: null
    /// then only before `prepare` has finished.
    const int16_t* at(int64_t frame, bool pull);

private:
    void renderBlock();

    std::shared_ptr<const music::Song> song_;
    int sampleRate_;
    int64_t frames_;
    std::unique_ptr<music::SongRenderer> renderer_;
    std::atomic<bool> ready_{false};
    uint64_t owner_ = UINT64_MAX;
    /// Frames rendered are counted on across loops: the ring holds [first_, end_).
    int64_t first_ = 0, end_ = 0;
    /// `first_` as a frame of the loop.
    int64_t firstInLoop_ = 0;
    std::vector<int16_t> ring_;
};

} // namespace td
