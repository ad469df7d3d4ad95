/*
 * Turns a component's fields and calls into mixer voices, and sets their loudness by distance to
 * the current listener. A source holds one handle for its main clip and a ring of handles for
 * recent one-shots, and uses them to pass later changes on to the mixer. Clip names are looked up
 * through the world's `Audio` service, and without that service the playback calls do nothing. The
 * first sound of a source with a fall-off distance registers it for distance updates, and
 * disabling it ends that.
 */
#include "platform/audio/AudioSource.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/Audio.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"

namespace td {

Audio* AudioSource::audio() const {
    return world().service<Audio>();
}

void AudioListener::onEnable() {
    if (Audio* a = world().service<Audio>())
        a->setListener(this);
}

void AudioListener::onDisable() {
    // Only the listener in charge clears the post. If a second one was enabled since, disabling
    // the first leaves the second in place.
    if (Audio* a = world().service<Audio>(); a && a->listener() == this)
        a->setListener(nullptr);
}

float AudioSource::distanceGain(float distance) const {
    if (maxDistance <= 0 || !std::isfinite(distance))
        return 1.0f;
    // A near distance beyond the far one is pulled back to it. The division below is then safe
    // from zero: it is reached only when `near` < `distance` < `maxDistance`.
    float near = std::clamp(minDistance, 0.0f, maxDistance);
    if (distance <= near)
        return 1.0f;
    if (distance >= maxDistance)
        return 0.0f;
    // Falls off faster near the far edge than straight after the near one, as loudness does.
    float t = (maxDistance - distance) / (maxDistance - near);
    // With 6 and 30 metres, a source 12 metres away has t = 18 / 24 = 0.75 and a gain of 0.5625.
    return t * t;
}

float AudioSource::gainHere(Audio& a) {
    // Followed from its first sound on while enabled, so fields set after enabling count.
    if (!spatial_ && maxDistance > 0) {
        // The flag keeps a source from being registered twice; `onDisable` clears it together with
        // the registration.
        spatial_ = true;
        a.addSpatial(this);
    }
    if (spatial_) {
        const AudioListener* l = a.listener();
        // Measured afresh for each new sound, so it starts at the right loudness without waiting
        // for the next `applyDistance`.
        distanceGain_ =
            l ? distanceGain((transform().position() - l->transform().position()).length()) : 1.0f;
    }
    return distanceGain_;
}

void AudioSource::applyDistance(const Vec3* listener) {
    float g = listener ? distanceGain((transform().position() - *listener).length()) : 1.0f;
    // Changes under 0.001 are skipped to spare the mixer a command for each voice. The stored gain
    // stays as it was, so slow movement adds up until it counts. A drop to exactly 0 is let
    // through, or a source could stay faintly audible beyond its range.
    if (std::abs(g - distanceGain_) < 1e-3f && (g > 0 || distanceGain_ == 0))
        return;
    distanceGain_ = g;
    Audio* a = audio();
    if (!a)
        return;
    // `volume` is a public field and may be negative, hence the clamp. Empty or ended handles need
    // no check, as the mixer ignores them or the change has no effect.
    a->mixer().setGain(main_, std::max(0.0f, volume) * g);
    for (size_t i = 0; i < kMaxShots; ++i)
        a->mixer().setGain(shots_[i], std::max(0.0f, volume) * shotScale_[i] * g);
}

const AudioClip* AudioSource::resolve(const std::string& name) {
    Audio* a = audio();
    // An empty name means that no clip is set, which is not reported as an error.
    if (!a || name.empty())
        return nullptr;
    const AudioClip* c = a->clip(name);
    if (!c && reportedMissing_ != name) {
        // Once per name, so a trap firing every second does not flood the log.
        reportedMissing_ = name;
        world().log().error("AudioSource on '" + entity().path() + "': no audio clip named '" +
                            name + "'");
    }
    return c;
}

void AudioSource::play() {
    // An inactive source plays nothing: a loop started there would never be stopped.
    if (isActiveAndEnabled())
        playNow();
}

void AudioSource::playNow() {
    Audio* a = audio();
    if (!a)
        return;
    // Stopped before the lookup, so a missing clip leaves silence rather than the old sound. The
    // old voice fades out while the new one starts.
    a->mixer().stop(main_);
    main_.reset();
    const AudioClip* c = resolve(clip.name);
    if (!c)
        return;
    PlayParams p;
    p.clip = c;
    p.group = output;
    p.gain = std::max(0.0f, volume) * gainHere(*a);
    p.pitch = pitch;
    p.pan = pan;
    p.loop = loop;
    main_ = a->mixer().play(p);
}

void AudioSource::playOneShot() {
    playOneShot(clip.name, 1.0f);
}

void AudioSource::playOneShot(const std::string& clipName, float volumeScale) {
    Audio* a = audio();
    if (!a || !isActiveAndEnabled())
        return;
    const AudioClip* c = resolve(clipName);
    if (!c)
        return;
    PlayParams p;
    p.clip = c;
    p.group = output;
    p.gain = std::max(0.0f, volume * volumeScale) * gainHere(*a);
    p.pitch = pitch;
    p.pan = pan;
    p.loop = false;
    // The handle is invalid when the clip has no frames; such a shot must not push a live one out
    // of the ring.
    VoiceHandle h = a->mixer().play(p);
    if (h.valid()) {
        // Stored before `trackShot`, which moves `nextShot_` on; the other way round the scale
        // would go to the wrong shot.
        shotScale_[nextShot_] = std::max(0.0f, volumeScale);
        trackShot(h);
    }
}

void AudioSource::trackShot(VoiceHandle h) {
    // Keep the newest few one-shots; the oldest one still tracked is let go (it rings on).
    shots_[nextShot_] = h;
    // With 8 places, the ninth shot takes the place of the first, which `stop` and `setVolume`
    // then no longer reach.
    nextShot_ = (nextShot_ + 1) % kMaxShots;
}

void AudioSource::stop() {
    Audio* a = audio();
    if (!a)
        return;
    a->mixer().stop(main_);
    main_.reset();
    for (auto& h : shots_) {
        a->mixer().stop(h);
        h.reset();
    }
}

bool AudioSource::isPlaying() const {
    Audio* a = audio();
    if (!a)
        return false;
    if (a->mixer().isPlaying(main_))
        return true;
    return std::any_of(shots_.begin(), shots_.end(),
                       [&](const VoiceHandle& h) { return a->mixer().isPlaying(h); });
}

float AudioSource::time() const {
    Audio* a = audio();
    return a ? static_cast<float>(a->mixer().position(main_)) : 0.0f;
}

void AudioSource::setClip(const std::string& clipName) {
    // Setting the same name again leaves a playing clip alone.
    if (clipName == clip.name)
        return;
    if (Audio* a = audio()) {
        // One-shots keep playing; only the main voice belongs to the `clip` field.
        a->mixer().stop(main_);
        main_.reset();
    }
    clip.name = clipName;
}

void AudioSource::setVolume(float v) {
    volume = std::max(0.0f, v);
    Audio* a = audio();
    if (!a)
        return;
    a->mixer().setGain(main_, volume * distanceGain_);
    // Each shot keeps its own scale: volume 0.5, scale 0.8 and distance gain 0.5 give 0.2.
    for (size_t i = 0; i < kMaxShots; ++i)
        a->mixer().setGain(shots_[i], volume * shotScale_[i] * distanceGain_);
}

void AudioSource::setPitch(float p) {
    pitch = p;
    Audio* a = audio();
    if (!a)
        return;
    a->mixer().setPitch(main_, pitch);
    for (auto& h : shots_)
        a->mixer().setPitch(h, pitch);
}

void AudioSource::setLoop(bool on) {
    loop = on;
    // One-shots are left out, as they are started without looping.
    if (Audio* a = audio())
        a->mixer().setLoop(main_, loop);
}

void AudioSource::onEnable() {
    // Clears the fall-off left from the last time the source was enabled. `playNow` works it out
    // again if the source has a far distance.
    distanceGain_ = 1.0f;
    if (playOnAwake)
        playNow();
}

void AudioSource::onDisable() {
    Audio* a = audio();
    if (!a)
        return;
    // Registration must end here, while the flag still tells whether there was one.
    if (spatial_)
        a->removeSpatial(this);
    spatial_ = false;
    // Loops would never end on their own; one-off sounds (a coin's chime as the coin vanishes)
    // are let finish.
    if (a->mixer().isPlaying(main_) && loop)
        a->mixer().stop(main_);
    main_.reset();
    // Dropping the handles does not stop the voices, but from here on the source can no longer
    // change them, even when enabled again.
    for (auto& h : shots_)
        h.reset();
}

void AudioSource::reflect(TypeBuilder<AudioSource>& t) {
    t.field("clip", &AudioSource::clip)
        .field("volume", &AudioSource::volume)
        .field("pitch", &AudioSource::pitch)
        .field("loop", &AudioSource::loop)
        .field("playOnAwake", &AudioSource::playOnAwake)
        .field("output", &AudioSource::output)
        .field("pan", &AudioSource::pan)
        .field("minDistance", &AudioSource::minDistance)
        .field("maxDistance", &AudioSource::maxDistance)
        .method("Play", &AudioSource::play)
        .method("PlayOneShot", static_cast<void (AudioSource::*)()>(&AudioSource::playOneShot))
        .method("Stop", &AudioSource::stop)
        .method("SetClip", &AudioSource::setClip)
        .method("SetVolume", &AudioSource::setVolume)
        .method("SetPitch", &AudioSource::setPitch)
        .method("SetLoop", &AudioSource::setLoop);
    // Added by hand as it takes the clip's name as a string argument; the volume scale stays at
    // its default of 1.
    t.info().methods.push_back({"PlayClip", ArgKind::String, [](Component& c, const Value& v) {
                                    static_cast<AudioSource&>(c).playOneShot(
                                        detail::argAs<std::string>(v));
                                }});
    // Read-only state for the scenario player; scenes cannot set these.
    auto readOnly = [](std::string name, std::string type,
                       std::function<Json(const AudioSource&)> get) {
        FieldInfo f;
        f.name = name;
        f.typeName = std::move(type);
        // Throws when something tries to load a value into the field, so a scene that sets it
        // fails with a clear message.
        f.read = [name](Component&, const Json&, LoadContext&) {
            throw FieldError("'" + name + "' is read-only: it reports what the source is doing");
        };
        // Asks the source on each call, so the value reported is the one at that moment.
        f.write = [get = std::move(get)](const Component& c) {
            return get(static_cast<const AudioSource&>(c));
        };
        // Copying does nothing: the state comes from the copy's own voices, so there is no value
        // to carry over.
        f.copy = [](const Component&, Component&, const CloneContext&) {};
        return f;
    };
    t.info().fields.push_back(
        readOnly("isPlaying", "bool", [](const AudioSource& s) { return Json(s.isPlaying()); }));
    t.info().fields.push_back(
        readOnly("time", "float", [](const AudioSource& s) { return Json(s.time()); }));
}

} // namespace td
