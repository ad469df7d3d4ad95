/*
 * Owns the game's clips, the mixer and the sound card, and settles who moves the mix on. The
 * constructor enters catalogue names into clips_ as empty slots; clip() fills a slot on first use
 * through its once_flag, so a preloading thread and a caller cannot both make it. Songs go on to
 * startWork(), which starts a thread or holds the job until endFrame(). With a device open, SDL's
 * callback pulls the mixer; otherwise mix() advances it by frame time, or a caller pulls it
 * through mixInto(). The codecs at the end load and save clip and mixer fields.
 */
#include "platform/audio/Audio.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include <SDL.h>

#include "platform/audio/AudioSource.h"
#include "platform/audio/ClipStream.h"
#include "platform/audio/MusicEngine.h"
#include "platform/core/Reflect.h"

namespace td {

namespace {

// SDL passes back the mixer that openDevice() set as userdata. A stereo float frame takes 2 * 4 =
// 8 bytes, so a 4096-byte buffer asks for 512 frames.
void deviceCallback(void* user, Uint8* stream, int bytes) {
    static_cast<AudioMixer*>(user)->mixInto(reinterpret_cast<float*>(stream),
                                            bytes / static_cast<int>(2 * sizeof(float)));
}

// Lowest byte first, whatever the machine's own byte order: 0x1234 in 2 bytes goes out as 34 12.
void putLe(std::FILE* f, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
}

} // namespace

std::vector<std::string> Audio::musicTrackNames() const {
    std::vector<std::string> v;
    for (const auto& t : options_.catalogue.songs)
        v.emplace_back(t.name);
    return v;
}

std::vector<std::string> Audio::builtinClipNames() const {
    std::vector<std::string> v;
    for (const auto& e : options_.catalogue.effects)
        v.emplace_back(e.name);
    for (const auto& t : options_.catalogue.songs)
        v.emplace_back(t.name);
    return v;
}

// Looks through the catalogue alone, so unlike hasClip() it is false for a clip that came in
// through addClip().
bool Audio::isBuiltinClip(std::string_view name) const {
    for (const auto& e : options_.catalogue.effects)
        if (e.name == name)
            return true;
    for (const auto& t : options_.catalogue.songs)
        if (t.name == name)
            return true;
    return false;
}

Audio::Audio(AudioOptions options)
    : options_(options),
      mixer_(options.sampleRate > 0 ? options.sampleRate : 48000, options.maxVoices) {
    // The mixer may have been given 48000 in place of a rate of zero or less. The device, the
    // effects and the frame count in mix() must use that same rate.
    options_.sampleRate = mixer_.sampleRate();
    // Has to be set before the preload below calls startWork(), or that job would start at once.
    holding_ = options_.holdWorkUntilFirstFrame;
    for (const auto& e : options_.catalogue.effects) {
        auto slot = std::make_unique<Slot>();
        slot->kind = Kind::Effect;
        clips_.emplace(std::string(e.name), std::move(slot));
    }
    // emplace leaves an existing key alone, so a song named like an effect gets no slot of its
    // own.
    for (const auto& t : options_.catalogue.songs) {
        auto slot = std::make_unique<Slot>();
        slot->kind = Kind::Music;
        clips_.emplace(std::string(t.name), std::move(slot));
    }
    if (options_.preloadEffects) {
        // The slots are looked up on the constructing thread, so the worker never touches clips_,
        // which addClip() may be changing. The pointers hold because each slot is a heap object of
        // its own.
        std::vector<std::pair<Slot*, std::string>> work;
        for (const auto& e : options_.catalogue.effects)
            work.emplace_back(clips_.find(e.name)->second.get(), std::string(e.name));
        startWork([this, work = std::move(work)] {
            // Plain names, not a structured binding: lambdas may not capture bindings in
            // clang 14.
            for (auto& item : work) {
                // Checked between effects: one already being made is finished first.
                if (cancel_.load())
                    return;
                auto* slot = item.first;
                const std::string& name = item.second;
                std::call_once(slot->made, [&] { make(*slot, name); });
            }
        });
    }
    if (options_.openDevice)
        openDevice();
}

Audio::~Audio() {
    // The order matters. Closing the device ends the callbacks that read the mixer; cancel_ must
    // be set before the join, or the join would sit through all the remaining work. Jobs still in
    // held_ are dropped unrun.
    closeDevice();
    cancel_.store(true);
    joinWorkers();
}

// The lock covers holding_ as well as both lists, so a job arriving while endFrame() releases the
// others is started either there or here, and none is left behind.
void Audio::startWork(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(workerMutex_);
    if (holding_)
        held_.push_back(std::move(job));
    else
        workers_.emplace_back(std::move(job));
}

void Audio::endFrame(World&) {
    std::lock_guard<std::mutex> lock(workerMutex_);
    if (!holding_)
        return;
    holding_ = false;
    // Latest first: the effects were queued at start-up, the music track the first frame
    // asked for after them, and the music is what the player waits to hear.
    for (auto it = held_.rbegin(); it != held_.rend(); ++it)
        workers_.emplace_back(std::move(*it));
    held_.clear();
}

void Audio::joinWorkers() {
    // The threads are joined from a local list, with the lock released, so a job that needs
    // workerMutex_ can still finish.
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(workerMutex_);
        workers.swap(workers_);
    }
    for (auto& t : workers)
        if (t.joinable())
            t.join();
}

void Audio::openDevice() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        // There is no World to log to yet, so the message waits in pendingLog_ until mix() writes
        // it out. device_ stays 0, which leaves the mix to frames or mixInto().
        pendingLog_.push_back(std::string("audio: no sound system (") + SDL_GetError() +
                              "); playing silently");
        return;
    }
    sdlAudioInit_ = true;
    SDL_AudioSpec want{};
    SDL_AudioSpec have{};
    want.freq = options_.sampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    // The clamp also keeps the value within Uint16: 512 passes unchanged, 20 becomes 64.
    want.samples = static_cast<Uint16>(std::clamp(options_.deviceBufferFrames, 64, 8192));
    want.callback = deviceCallback;
    want.userdata = &mixer_;
    // No "allow changes" flags: SDL converts our 48 kHz stereo float to whatever the card takes.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        pendingLog_.push_back(std::string("audio: cannot open a sound device (") + SDL_GetError() +
                              "); playing silently");
        // Balances the init above; with the flag cleared, closeDevice() does not quit the
        // subsystem a second time.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdlAudioInit_ = false;
        return;
    }
    // SDL opens a device paused, so the mix starts to be pulled only from here.
    SDL_PauseAudioDevice(device_, 0);
}

void Audio::closeDevice() {
    if (device_ != 0) {
        SDL_CloseAudioDevice(device_);
        device_ = 0;
    }
    if (sdlAudioInit_) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        sdlAudioInit_ = false;
    }
}

// Called under the slot's once_flag. An effect is made whole on the calling thread; if its
// function is missing or returns null, the slot stays empty for good, and clip() gives null
// although hasClip() is true.
void Audio::make(Slot& slot, const std::string& name) {
    if (slot.kind == Kind::Effect) {
        for (const auto& e : options_.catalogue.effects)
            if (e.name == name && e.make) {
                slot.clip = e.make(name, options_.sampleRate);
                return;
            }
        return;
    }
    if (slot.kind != Kind::Music)
        return;
    for (const auto& t : options_.catalogue.songs) {
        if (name != t.name)
            continue;
        // Streamed rather than kept whole: a track is megabytes, its ring a few kilobytes.
        auto stream = std::make_unique<ClipStream>(std::make_shared<const music::Song>(t.compose()),
                                                   options_.sampleRate);
        ClipStream* s = stream.get();
        slot.clip = std::make_unique<AudioClip>(name, std::move(stream));
        AudioClip* clip = slot.clip.get();
        // Publishing the full length wakes waitUntilComplete(); if prepare() returns false,
        // nothing is published. The job uses bare pointers into the slot, so clips_ must outlive
        // it; the destructor joins the workers before its members go.
        startWork([this, s, clip] {
            if (s->prepare(cancel_))
                clip->publish(clip->frames());
        });
    }
}

const AudioClip* Audio::clip(std::string_view name) {
    auto it = clips_.find(name);
    if (it == clips_.end())
        return nullptr;
    Slot& slot = *it->second;
    // A second caller blocks here until the first has finished make(), then sees the same clip.
    // For a song that means the stream exists, not that it is ready.
    std::call_once(slot.made, [&] { make(slot, it->first); });
    return slot.clip.get();
}

bool Audio::hasClip(std::string_view name) const {
    return clips_.find(name) != clips_.end();
}

bool Audio::addClip(std::unique_ptr<AudioClip> clip) {
    if (!clip || clip->name().empty() || hasClip(clip->name()))
        return false;
    auto slot = std::make_unique<Slot>();
    slot->kind = Kind::Custom;
    // Uses up the flag, so clip() goes straight to the stored clip without calling make().
    std::call_once(slot->made, [] {});
    std::string name = clip->name();
    slot->clip = std::move(clip);
    clips_.emplace(std::move(name), std::move(slot));
    return true;
}

void Audio::mixInto(float* out, int frames) {
    // The callback already pulls this mixer, and a second reader would take frames away from the
    // card. For 512 frames 1024 floats are cleared; a negative count clears none.
    if (device_ != 0) {
        std::fill(out, out + static_cast<ptrdiff_t>(std::max(0, frames)) * 2, 0.0f);
        return;
    }
    mixer_.mixInto(out, frames);
}

void Audio::setListener(AudioListener* listener) {
    listener_ = listener;
    if (!listener_)
        for (AudioSource* s : spatial_)
            s->applyDistance(nullptr); // nobody hears from anywhere: back to full loudness
}

// The list holds bare pointers that mix() and setListener() call through, so a source must be
// removed before it is destroyed. Adding it twice has no further effect.
void Audio::addSpatial(AudioSource* source) {
    if (std::find(spatial_.begin(), spatial_.end(), source) == spatial_.end())
        spatial_.push_back(source);
}

void Audio::removeSpatial(AudioSource* source) {
    std::erase(spatial_, source);
}

void Audio::mix(World& world, float) {
    for (const std::string& line : pendingLog_)
        world.log().error(line);
    pendingLog_.clear();
    // Fall-off only sets loudness; where nobody listens the voices need none of it.
    if (listener_ && heard()) {
        Vec3 at = listener_->transform().position();
        for (AudioSource* s : spatial_)
            s->applyDistance(&at);
    }
    // Here the callback or the caller of mixInto() sets the pace; advancing as well would run the
    // voices ahead.
    if (device_ != 0 || !options_.advanceOnFrames)
        return;
    // The fraction is kept for the next frame so the mix does not drift: 0.01001 s at 48000 is
    // 480.48 frames, of which 480 are advanced and about 0.48 carried over.
    pendingFrames_ += static_cast<double>(world.time().unscaledDeltaTime) * options_.sampleRate;
    auto n = static_cast<int>(std::floor(pendingFrames_));
    if (n > 0) {
        mixer_.advance(n);
        pendingFrames_ -= n;
    }
}

void Audio::applicationPause(World&, bool paused) {
    if (device_ != 0)
        SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

std::string Audio::exportWav(std::string_view clipName, const std::string& file) {
    const AudioClip* c = clip(clipName);
    if (!c)
        return "no audio clip named '" + std::string(clipName) + "'";
    c->waitUntilComplete();
    // A streamed track is written from a whole rendering of its song.
    std::unique_ptr<AudioClip> whole;
    // A streamed clip's data() is empty, so c is pointed at the rendering instead; whole owns it
    // and must live until the last sample is written.
    if (const ClipStream* stream = c->stream()) {
        whole = std::make_unique<AudioClip>(c->name(), 2, c->sampleRate(), c->frames());
        if (!music::renderSong(*stream->song(), *whole, cancel_))
            return "cancelled";
        c = whole.get();
    }
    std::FILE* f = std::fopen(file.c_str(), "wb");
    if (!f)
        return "cannot write " + file;
    const auto ch = static_cast<uint32_t>(c->channels());
    const auto rate = static_cast<uint32_t>(c->sampleRate());
    const auto dataBytes = static_cast<uint32_t>(c->frames()) * ch * 2;
    std::fwrite("RIFF", 1, 4, f);
    // Counts what follows this field: 4 bytes of "WAVE", 24 of format chunk, 8 of data header,
    // then the samples. One second of 48 kHz stereo has 192000 data bytes, giving 192036.
    putLe(f, 36 + dataBytes, 4);
    std::fwrite("WAVEfmt ", 1, 8, f);
    putLe(f, 16, 4);
    putLe(f, 1, 2); // PCM
    putLe(f, ch, 2);
    putLe(f, rate, 4);
    // Bytes per second, then bytes per frame: 48000 * 2 * 2 = 192000 and 2 * 2 = 4.
    putLe(f, rate * ch * 2, 4);
    putLe(f, ch * 2, 2);
    putLe(f, 16, 2);
    std::fwrite("data", 1, 4, f);
    putLe(f, dataBytes, 4);
    const int16_t* d = c->data();
    // Going through uint16_t keeps the bit pattern of negative samples: -2 becomes 0xFFFE, written
    // as FE FF.
    for (int64_t i = 0; i < c->frames() * ch; ++i)
        putLe(f, static_cast<uint32_t>(static_cast<uint16_t>(d[i])), 2);
    bool ok = std::fclose(f) == 0;
    return ok ? std::string() : "cannot write " + file;
}

// False means only that the step has no "audio" key. A malformed audio step still returns true,
// with the reason in error.
bool Audio::scenarioStep(World& world, const Json& step, std::string& error) {
    if (!step.is_object() || !step.contains("audio"))
        return false;
    const Json& a = step["audio"];
    if (a == "status") {
        float sound = 0, music = 0;
        getFloat("sound", sound);
        getFloat("music", music);
        char line[160];
        std::snprintf(line, sizeof line,
                      "audio: %d playing (sound %d, music %d); sound %.1f dB, music %.1f dB",
                      playingCount(), mixer_.playingCount(AudioGroup::Sound),
                      mixer_.playingCount(AudioGroup::Music), static_cast<double>(sound),
                      static_cast<double>(music));
        world.log().info(line);
        return true;
    }
    if (a.is_object() && a.contains("export")) {
        if (!a["export"].is_string() || !a.contains("file") || !a["file"].is_string()) {
            error =
                "\"audio\": {\"export\": CLIP, \"file\": PATH} needs a clip name and a file path";
            return true;
        }
        error = exportWav(a["export"].get<std::string>(), a["file"].get<std::string>());
        return true;
    }
    if (a.is_object() && a.contains("level")) {
        if (!a["level"].is_string() || !a.contains("dB") || !a["dB"].is_number()) {
            error = "\"audio\": {\"level\": \"sound\" or \"music\", \"dB\": NUMBER}";
            return true;
        }
        float dB;
        try {
            // A value that passed is_number() can still be refused here; the exception is turned
            // into the step's error text.
            dB = jsonFloat(a["dB"]);
        } catch (const FieldError& e) {
            error = std::string("\"audio\": \"dB\": ") + e.what();
            return true;
        }
        if (!setFloat(a["level"].get<std::string>(), dB))
            error = "unknown mixer level '" + a["level"].get<std::string>() +
                    "' (\"sound\" or \"music\")";
        return true;
    }
    error = "\"audio\" is \"status\", {\"export\": CLIP, \"file\": PATH} or {\"level\": NAME, "
            "\"dB\": N}";
    return true;
}

// ---------------------------------------------------------------- scene fields

Json FieldCodec<AudioClipRef>::write(const AudioClipRef& v) {
    return v.empty() ? Json(nullptr) : Json(v.name);
}

void FieldCodec<AudioClipRef>::read(const Json& j, AudioClipRef& v, LoadContext& ctx) {
    if (j.is_null()) {
        v = {};
        return;
    }
    if (!j.is_string())
        throw FieldError("expected an audio clip name (a string) or null");
    // Checked in a local first, so a rejected name leaves the field as it was.
    std::string clip = j.get<std::string>();
    if (!clip.empty()) {
        Audio* audio = ctx.world().service<Audio>();
        // Without an audio service nothing plays and no catalogue says which names exist.
        if (audio && !audio->hasClip(clip))
            throw FieldError("unknown audio clip '" + clip + "'");
    }
    v.name = std::move(clip);
}

Json FieldCodec<MixerRef>::write(const MixerRef& v) {
    return v ? Json("Master") : Json(nullptr);
}

void FieldCodec<MixerRef>::read(const Json& j, MixerRef& v, LoadContext& ctx) {
    if (j.is_null()) {
        v = {};
        return;
    }
    if (!j.is_string())
        throw FieldError("expected the mixer's name (\"Master\") or null");
    // The name is checked before the service is looked up, so a wrong one is an error even in a
    // world without audio, where the right one gives a null mixer.
    if (j.get<std::string>() != "Master")
        throw FieldError("unknown audio mixer '" + j.get<std::string>() +
                         "' (the game's mixer is \"Master\")");
    Audio* audio = ctx.world().service<Audio>();
    v.mixer = audio ? &audio->mixer() : nullptr;
}

} // namespace td
