/*
 * Mixes a fixed pool of voices into two group buffers, scales each group by its level, and limits
 * the sum to stereo output. Calls that start or change voices queue commands, and the mixing side
 * swaps the queue out and applies it before it renders. `slots_` belongs to the calling side and
 * `voices_` to the mixing side. Between them pass the locked queue and the atomics for finished
 * generations, positions and levels. A generation number ties each command and handle to one use
 * of a slot, so late ones for an earlier sound fall away.
 */
#include "platform/audio/AudioMixer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "platform/audio/ClipStream.h"

namespace td {

namespace {

// The most frames mixed in one go: a request for 600 runs as 256, 256 and 88.
constexpr int kBlock = 256;
// Gain changes glide over a few milliseconds so volume slides and fades never crackle.
constexpr double kSmoothSeconds = 0.005;
// A stopped voice fades out over this long instead of cutting mid-wave.
constexpr double kStopFadeSeconds = 0.006;

int groupIndex(AudioGroup g) {
    return g == AudioGroup::Music ? 1 : 0;
}

/// Linear up to 0.9, then bends smoothly towards 1: loud moments squash instead of clipping.
float softLimit(float x) {
    float a = std::fabs(x);
    if (a <= 0.9f)
        return x;
    // At the knee the curve has slope 0.1 * 10 = 1, the same as the straight part, so there is no
    // kink. An input of 1.0 gives 0.9 + 0.1 * tanh(1), about 0.976, and the result never passes 1.
    float y = 0.9f + 0.1f * std::tanh((a - 0.9f) * 10.0f);
    return x < 0 ? -y : y;
}

float clampPitch(float p) {
    // NaN is caught first because `std::clamp` would let it through into the voice's position.
    // Pitch 0 is allowed and holds the voice where it is.
    return std::isnan(p) ? 1.0f : std::clamp(p, 0.0f, 8.0f);
}

} // namespace

AudioMixer::AudioMixer(int sampleRate, int maxVoices)
    : sampleRate_(sampleRate > 0 ? sampleRate : 48000),
      slots_(static_cast<size_t>(std::max(1, maxVoices))), voices_(slots_.size()),
      doneGen_(new std::atomic<uint32_t>[slots_.size()]),
      posFrames_(new std::atomic<int64_t>[slots_.size()]) {
    // Finished generation 0 equals the initial `SlotInfo::gen`, which is how a free slot looks to
    // `play`.
    for (size_t i = 0; i < slots_.size(); ++i) {
        doneGen_[i].store(0);
        posFrames_[i].store(0);
    }
    levelDb_[0].store(0.0f);
    levelDb_[1].store(0.0f);
    // Both queues get the room because `drainCommands` swaps them; up to 1024 waiting commands
    // then need no allocation under the lock.
    pending_.reserve(1024);
    draining_.reserve(1024);
    groupBuf_[0].assign(static_cast<size_t>(kBlock) * 2, 0.0f);
    groupBuf_[1].assign(static_cast<size_t>(kBlock) * 2, 0.0f);
    // Rounded up to whole words: 64 slots take one word, 65 take two.
    activeBits_.assign((slots_.size() + 63) / 64, 0);
}

AudioMixer::~AudioMixer() = default;

float AudioMixer::decibelsToGain(float dB) {
    // Written as a negated comparison so that NaN also comes out silent.
    if (!(dB > kSilentDb))
        return 0.0f;
    // 20 dB is a factor of 10 and -20 dB a factor of 0.1; anything above `kMaxDb` counts as
    // `kMaxDb`.
    return std::pow(10.0f, std::min(dB, kMaxDb) / 20.0f);
}

bool AudioMixer::setFloat(std::string_view name, float dB) {
    int g;
    if (name == "sound")
        g = 0;
    else if (name == "music")
        g = 1;
    else
        return false;
    // NaN would pass through the clamp, and as it differs even from itself, `render` would take it
    // for a changed level on each call.
    if (std::isnan(dB))
        dB = kSilentDb;
    levelDb_[g].store(std::clamp(dB, kSilentDb, kMaxDb));
    return true;
}

bool AudioMixer::getFloat(std::string_view name, float& out) const {
    if (name == "sound")
        out = levelDb_[0].load();
    else if (name == "music")
        out = levelDb_[1].load();
    else
        return false;
    return true;
}

// ---------------------------------------------------------------- game thread

void AudioMixer::push(const Command& c) {
    std::lock_guard<std::mutex> lock(queueMutex_);
    pending_.push_back(c);
}

bool AudioMixer::current(VoiceHandle h) const {
    // `busy` drops as soon as a stop is asked for, so a handle goes stale before its fade has been
    // heard. The generation check rejects handles from earlier uses of the slot.
    return h.valid() && h.slot < slots_.size() && slots_[h.slot].gen == h.gen &&
           slots_[h.slot].busy;
}

VoiceHandle AudioMixer::play(const PlayParams& p) {
    if (!p.clip || p.clip->frames() == 0)
        return {};
    const uint32_t n = static_cast<uint32_t>(slots_.size());
    uint32_t slot = UINT32_MAX;
    // Free means that the mixing side has finished the slot's latest generation. `busy` would not
    // do here: a stopped voice is no longer busy but still needs its slot to fade out.
    for (uint32_t i = 0; i < n; ++i)
        if (doneGen_[i].load(std::memory_order_acquire) == slots_[i].gen) {
            slot = i;
            break;
        }
    if (slot == UINT32_MAX) {
        // Every voice is taken: the oldest one-off effect gives way; music and loops last.
        uint64_t best = UINT64_MAX;
        // The first pass looks only at one-off effects, the second at every slot, and it runs only
        // if the first found none. With music started 1st, a loop 2nd and effects 5th and 7th, the
        // 5th gives way.
        for (int pass = 0; pass < 2 && slot == UINT32_MAX; ++pass)
            for (uint32_t i = 0; i < n; ++i) {
                const SlotInfo& s = slots_[i];
                bool expendable = s.group == AudioGroup::Sound && !s.loop;
                if ((pass == 1 || expendable) && s.startOrder < best) {
                    best = s.startOrder;
                    slot = i;
                }
            }
    }
    SlotInfo& s = slots_[slot];
    s.gen++;
    if (s.gen == doneGen_[slot].load(std::memory_order_acquire))
        s.gen++; // never start a generation the mixer already calls finished
    s.busy = true;
    s.loop = p.loop;
    s.group = p.group;
    s.startOrder = ++startCounter_;
    s.rate = p.clip->sampleRate();
    // `position` then reads 0 for the new voice until it is first mixed, not where the slot's last
    // sound ended.
    posFrames_[slot].store(0, std::memory_order_relaxed);
    push({Op::Play, slot, s.gen, p});
    return {slot, s.gen};
}

void AudioMixer::stop(VoiceHandle h) {
    if (!current(h))
        return;
    // The handle dies at once, but `doneGen_` still lags behind, so the slot is not free until the
    // fade is over.
    slots_[h.slot].busy = false;
    push({Op::Stop, h.slot, h.gen, {}});
}

void AudioMixer::stopAll() {
    for (auto& s : slots_)
        s.busy = false;
    // One command covers all voices. A `play` made after this call is queued behind it and so is
    // not stopped.
    push({Op::StopAll, 0, 0, {}});
}

void AudioMixer::pushFor(VoiceHandle h, Op op, const PlayParams& p) {
    if (current(h))
        push({op, h.slot, h.gen, p});
}

void AudioMixer::setGain(VoiceHandle h, float gain) {
    PlayParams p;
    // With 0 as the first argument, `std::max` also turns NaN into 0.
    p.gain = std::max(0.0f, gain);
    pushFor(h, Op::Gain, p);
}

void AudioMixer::setPitch(VoiceHandle h, float pitch) {
    PlayParams p;
    p.pitch = pitch;
    pushFor(h, Op::Pitch, p);
}

void AudioMixer::setPan(VoiceHandle h, float pan) {
    PlayParams p;
    p.pan = pan;
    pushFor(h, Op::Pan, p);
}

void AudioMixer::setLoop(VoiceHandle h, bool loop) {
    if (!current(h))
        return;
    // Kept on this side too, since `play` reads it when it chooses which voice gives way; that is
    // why `pushFor` alone is not enough.
    slots_[h.slot].loop = loop;
    PlayParams p;
    p.loop = loop;
    push({Op::Loop, h.slot, h.gen, p});
}

bool AudioMixer::isPlaying(VoiceHandle h) const {
    // `busy` stays set when a clip ends by itself, so the finished generation has to be asked as
    // well.
    return current(h) && doneGen_[h.slot].load(std::memory_order_acquire) != h.gen;
}

double AudioMixer::position(VoiceHandle h) const {
    if (!isPlaying(h))
        return 0.0;
    // Measured in the clip's own time, so pitch does not enter: frame 22050 of a 44100 Hz clip is
    // 0.5 s at any pitch.
    return static_cast<double>(posFrames_[h.slot].load(std::memory_order_relaxed)) /
           slots_[h.slot].rate;
}

int AudioMixer::playingCount() const {
    int n = 0;
    // Counts a voice as soon as `play` returns, even before its command is applied, and leaves out
    // one that is fading after a stop.
    for (uint32_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].busy && doneGen_[i].load(std::memory_order_acquire) != slots_[i].gen)
            ++n;
    return n;
}

int AudioMixer::playingCount(AudioGroup g) const {
    int n = 0;
    for (uint32_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].busy && slots_[i].group == g &&
            doneGen_[i].load(std::memory_order_acquire) != slots_[i].gen)
            ++n;
    return n;
}

// ---------------------------------------------------------------- mixing side

void AudioMixer::drainCommands(bool wait) {
    {
        std::unique_lock<std::mutex> lock(queueMutex_, std::defer_lock);
        if (wait)
            lock.lock();
        else if (!lock.try_lock())
            return; // the game is mid-push; take the commands on the next block
        // `draining_` is empty at this point, so the swap leaves an empty queue behind. The lock
        // covers only the swap; the commands are applied after it is released.
        draining_.swap(pending_);
    }
    for (const Command& c : draining_)
        apply(c);
    draining_.clear();
}

void AudioMixer::apply(const Command& c) {
    // Valid for `StopAll` too, which carries slot 0: the pool has at least one slot.
    Voice& v = voices_[c.slot];
    switch (c.op) {
    case Op::Play:
        // This reports the old generation, which differs from the slot's new one, so the slot goes
        // on counting as taken.
        if (v.active && v.gen != c.gen)
            doneGen_[c.slot].store(v.gen, std::memory_order_release); // stolen
        v.clip = c.params.clip;
        v.gen = c.gen;
        v.active = true;
        activeBits_[c.slot / 64] |= uint64_t{1} << (c.slot % 64);
        v.loop = c.params.loop;
        v.stopping = false;
        v.group = c.params.group;
        v.pos = 0;
        v.pitch = clampPitch(c.params.pitch);
        // Clip frames per output frame: a 24000 Hz clip at pitch 2 on a 48000 Hz mixer steps 2 *
        // 24000 / 48000 = 1.
        v.step =
            static_cast<double>(v.pitch) * v.clip->sampleRate() / static_cast<double>(sampleRate_);
        // Starts at its target, so a new sound keeps its attack instead of gliding in.
        v.gain = v.gainTarget = std::max(0.0f, c.params.gain);
        v.pan = std::clamp(c.params.pan, -1.0f, 1.0f);
        v.fade = 1.0f;
        // Slot and generation together make a tag that no other current voice has. The newest
        // voice on a stream takes it over.
        if (ClipStream* stream = v.clip->stream())
            stream->setOwner(uint64_t{c.slot} << 32 | c.gen);
        break;
    case Op::Stop:
        // The slot may have passed to a newer sound since the command was queued; the generation
        // check, here and in the cases below, keeps the command off it.
        if (v.active && v.gen == c.gen)
            v.stopping = true;
        break;
    case Op::StopAll:
        for (auto& x : voices_)
            if (x.active)
                x.stopping = true;
        break;
    case Op::Gain:
        if (v.active && v.gen == c.gen)
            v.gainTarget = c.params.gain;
        break;
    case Op::Pitch:
        if (v.active && v.gen == c.gen) {
            v.pitch = clampPitch(c.params.pitch);
            v.step = static_cast<double>(v.pitch) * v.clip->sampleRate() /
                     static_cast<double>(sampleRate_);
        }
        break;
    case Op::Pan:
        if (v.active && v.gen == c.gen)
            v.pan = std::clamp(c.params.pan, -1.0f, 1.0f);
        break;
    case Op::Loop:
        if (v.active && v.gen == c.gen)
            v.loop = c.params.loop;
        break;
    }
}

void AudioMixer::finish(uint32_t slot) {
    Voice& v = voices_[slot];
    v.active = false;
    activeBits_[slot / 64] &= ~(uint64_t{1} << (slot % 64));
    // From this store on `play` may hand out the slot again, so the mixing side must not write the
    // slot's shared position after it.
    doneGen_[slot].store(v.gen, std::memory_order_release);
}

void AudioMixer::renderVoice(Voice& v, uint32_t slot, float* group, int frames, bool produce) {
    const AudioClip& clip = *v.clip;
    const int64_t len = clip.frames();
    const double dlen = static_cast<double>(len);
    // At 48000 Hz this is 1/288, so a stopped voice is silent after about 288 frames.
    const float fadeStep = static_cast<float>(1.0 / (kStopFadeSeconds * sampleRate_));

    if (!produce) {
        // Positions only: the same ends, loops and fades as mixing, in one step.
        double end = v.pos + v.step * frames;
        if (v.stopping) {
            // A full block of 256 frames at 48000 Hz takes about 0.89 off the fade, so a stopped
            // voice ends in the second block.
            v.fade -= fadeStep * static_cast<float>(frames);
            if (v.fade <= 0.0f) {
                finish(slot);
                return;
            }
        }
        if (end >= dlen) {
            if (!v.loop) {
                finish(slot);
                return;
            }
            // The remainder handles several laps in one step. For a clip of 1000 frames, 900 + 256
            // = 1156 becomes 156.
            end = std::fmod(end, dlen);
        }
        v.pos = end;
        v.gain = v.gainTarget;
        posFrames_[slot].store(static_cast<int64_t>(v.pos), std::memory_order_relaxed);
        return;
    }

    const int64_t ready = clip.readyFrames();
    const bool complete = ready >= len;
    const int ch = clip.channels();
    const int16_t* data = clip.data();
    ClipStream* stream = clip.stream();
    // Only the voice that started a streamed track last moves it on.
    const bool owner = stream && stream->ownedBy(uint64_t{slot} << 32 | v.gen);
    constexpr float unit = 1.0f / AudioClip::kFullScale;
    // The share of the remaining gap closed per frame. At 48000 Hz it is about 0.0042, which
    // closes some 63% of the gap in 240 frames, whatever the block size.
    const float smooth = static_cast<float>(1.0 - std::exp(-1.0 / (kSmoothSeconds * sampleRate_)));
    // Panning only turns down the far side: 0 leaves both at 1, and 0.5 gives left 0.5 and right
    // 1.
    const float panL = std::min(1.0f, 1.0f - v.pan);
    const float panR = std::min(1.0f, 1.0f + v.pan);

    for (ptrdiff_t i = 0; i < frames; ++i) {
        // Tested before the samples are read, since the step at the end of the last frame may have
        // gone past the clip's end.
        if (v.pos >= dlen) {
            if (!v.loop) {
                finish(slot);
                break;
            }
            v.pos = std::fmod(v.pos, dlen);
        }
        auto i0 = static_cast<int64_t>(v.pos);
        int64_t i1 = i0 + 1;
        // The last frame blends into the first when looping, which keeps the seam smooth.
        // Otherwise -1 marks that nothing follows, and the blend goes towards silence.
        if (i1 >= len)
            i1 = v.loop ? 0 : -1;
        // A clip still being rendered: hold here until it catches up, never skip ahead. A voice
        // fading out reads the unrendered part as silence.
        float frac = static_cast<float>(v.pos - static_cast<double>(i0));
        float l, r;
        if (!complete && (i0 >= ready || i1 >= ready)) {
            // Holding leaves `pos` alone, and the rest of the block gets nothing from this voice.
            // A stopping voice must carry on, or its fade would stall and its slot stay taken.
            if (!v.stopping)
                break;
            l = r = 0.0f;
        } else if (stream) {
            // Read before asking for the next frame: reaching it may render over old ones.
            const int16_t* a = stream->at(i0, owner);
            float al = a ? static_cast<float>(a[0]) * unit : 0.0f;
            float ar = a ? static_cast<float>(a[1]) * unit : 0.0f;
            const int16_t* b = i1 >= 0 ? stream->at(i1, owner) : nullptr;
            float bl = b ? static_cast<float>(b[0]) * unit : 0.0f;
            float br = b ? static_cast<float>(b[1]) * unit : 0.0f;
            l = al + (bl - al) * frac;
            r = ar + (br - ar) * frac;
        } else if (ch == 1) {
            float a = static_cast<float>(data[i0]) * unit;
            float b = i1 >= 0 ? static_cast<float>(data[i1]) * unit : 0.0f;
            l = r = a + (b - a) * frac;
        } else {
            float al = static_cast<float>(data[i0 * 2]) * unit,
                  ar = static_cast<float>(data[i0 * 2 + 1]) * unit;
            float bl = i1 >= 0 ? static_cast<float>(data[i1 * 2]) * unit : 0.0f;
            float br = i1 >= 0 ? static_cast<float>(data[i1 * 2 + 1]) * unit : 0.0f;
            l = al + (bl - al) * frac;
            r = ar + (br - ar) * frac;
        }
        v.gain += (v.gainTarget - v.gain) * smooth;
        float g = v.gain;
        if (v.stopping) {
            v.fade -= fadeStep;
            if (v.fade <= 0.0f) {
                finish(slot);
                break;
            }
            g *= v.fade;
        }
        group[i * 2] += l * g * panL;
        group[i * 2 + 1] += r * g * panR;
        v.pos += v.step;
    }
    // A voice finished above is skipped: its slot may already have a new sound, whose position
    // this would overwrite.
    if (v.active)
        posFrames_[slot].store(static_cast<int64_t>(v.pos), std::memory_order_relaxed);
}

void AudioMixer::render(float* out, int frames, bool produce) {
    // Levels change seldom: the power is taken only when one did.
    float target[2];
    for (int g = 0; g < 2; ++g) {
        const float dB = levelDb_[g].load();
        // The cache starts as 0 dB with gain 1, a true pair, so the first call needs no special
        // case.
        if (dB != gainOfDb_[g][0]) {
            gainOfDb_[g][0] = dB;
            gainOfDb_[g][1] = decibelsToGain(dB);
        }
        target[g] = gainOfDb_[g][1];
    }
    if (!produce) {
        // Positions only: voices share nothing then, so each goes through all the blocks in
        // turn, in slot order, and the silent slots are not looked at.
        for (size_t word = 0; word < activeBits_.size(); ++word)
            for (uint64_t bits = activeBits_[word]; bits != 0; bits &= bits - 1) {
                // The loop clears the lowest set bit each round, so bits 1 and 3 of word 1 give
                // slots 65 and 67. It walks a copy of the word, which lets `finish` clear bits in
                // the original meanwhile.
                const auto s =
                    static_cast<uint32_t>(word * 64 + static_cast<size_t>(std::countr_zero(bits)));
                Voice& v = voices_[s];
                for (int done = 0; v.active && done < frames; done += kBlock)
                    renderVoice(v, s, nullptr, std::min(kBlock, frames - done), false);
            }
        // Nothing is heard here, so the group gains jump to their targets with no glide.
        groupGain_[0] = target[0];
        groupGain_[1] = target[1];
        return;
    }
    const float smooth = static_cast<float>(1.0 - std::exp(-1.0 / (kSmoothSeconds * sampleRate_)));
    int done = 0;
    while (done < frames) {
        int n = std::min(kBlock, frames - done);
        std::fill(groupBuf_[0].begin(), groupBuf_[0].end(), 0.0f);
        std::fill(groupBuf_[1].begin(), groupBuf_[1].end(), 0.0f);
        for (uint32_t s = 0; s < voices_.size(); ++s) {
            Voice& v = voices_[s];
            if (v.active)
                renderVoice(v, s, groupBuf_[groupIndex(v.group)].data(), n, true);
        }
        float* o = out + static_cast<ptrdiff_t>(done) * 2;
        const float* a = groupBuf_[0].data();
        const float* b = groupBuf_[1].data();
        for (ptrdiff_t i = 0; i < n; ++i) {
            // The glide runs per frame and carries over between blocks and calls, so a level
            // change makes no step at a block's edge.
            groupGain_[0] += (target[0] - groupGain_[0]) * smooth;
            groupGain_[1] += (target[1] - groupGain_[1]) * smooth;
            o[i * 2] = softLimit(a[i * 2] * groupGain_[0] + b[i * 2] * groupGain_[1]);
            o[i * 2 + 1] = softLimit(a[i * 2 + 1] * groupGain_[0] + b[i * 2 + 1] * groupGain_[1]);
        }
        done += n;
    }
    // Settle tiny leftovers so -80 dB is true silence and 0 dB exact unity.
    for (int g = 0; g < 2; ++g)
        if (std::fabs(groupGain_[g] - target[g]) < 1e-6f)
            groupGain_[g] = target[g];
}

void AudioMixer::mixInto(float* out, int frames) {
    if (frames <= 0)
        return;
    drainCommands(false);
    render(out, frames, true);
}

void AudioMixer::advance(int frames) {
    if (frames <= 0)
        return;
    // Waits for the lock, so commands queued before this call take effect in it.
    drainCommands(true);
    render(nullptr, frames, false);
}

} // namespace td
