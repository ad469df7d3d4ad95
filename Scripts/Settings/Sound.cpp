/*
 * Converts slider positions to mixer levels and keeps the raw positions in the store, under the
 * same key names the mixer uses. StartUp() carries values from store to slider to mixer, while the
 * two setters go from slider to mixer and store. Both directions share levelFor(), so a restored
 * position gives the level it had when it was set.
 */
#include "Scripts/Settings/Sound.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Scripts/SceneRefs.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"

float Sound::levelFor(float position) {
    // Linear at 1 dB per hundredth of travel, then capped: the default music position 0.65 gives
    // 65 - 80 = -15 dB, and 0.8 gives 0 dB.
    return std::min(position * 100.0f - 80.0f, 6.0f);
}

float Sound::storedPosition(td::World& world, std::string_view key, float def) {
    float v = world.store().getFloat(key, def);
    if (std::isfinite(v) && v >= 0.0f && v <= 1.0f)
        return v;
    // A broken value would reach the mixer as a level it cannot play (NaN, +inf dB).
    float used = std::isnan(v) ? def : std::clamp(v, 0.0f, 1.0f);
    world.log().error("stored \"" + std::string(key) + "\" " + std::to_string(v) +
                      " is not a volume (0 to 1); using " + std::to_string(used));
    return used;
}

void Sound::start() {
    StartUp();
}

void Sound::StartUp() {
    float s = storedPosition(world(), "sound", kDefaultSound);
    float m = storedPosition(world(), "music", kDefaultMusic);
    // Without notifying: the handlers would only store back what was just read.
    if (td::Slider* sl = slider.get()) {
        sl->setValueWithoutNotify(s);
        // Read back so that the mixer follows the value the slider actually holds.
        s = sl->value;
    } else {
        reportMissing(*this, "slider");
    }
    if (td::Slider* sl = sliderMusic.get()) {
        sl->setValueWithoutNotify(m);
        m = sl->value;
    } else {
        reportMissing(*this, "sliderMusic");
    }
    // Applied even when a slider is missing, using the stored position.
    sliderValue = levelFor(s);
    masterMixer.setFloat("sound", sliderValue);
    sliderMusicValue = levelFor(m);
    masterMixer.setFloat("music", sliderMusicValue);
}

void Sound::SetSfxLevel() {
    td::Slider* sl = slider.get();
    if (!sl) {
        reportMissing(*this, "slider");
        return;
    }
    sliderValue = levelFor(sl->value);
    masterMixer.setFloat("sound", sliderValue);
    // The position is stored, not the decibels: a stored -30 would be out of range for
    // storedPosition() at the next start.
    world().store().setFloat("sound", sl->value);
}

void Sound::SetMusicLevel() {
    td::Slider* sl = sliderMusic.get();
    if (!sl) {
        reportMissing(*this, "sliderMusic");
        return;
    }
    sliderMusicValue = levelFor(sl->value);
    masterMixer.setFloat("music", sliderMusicValue);
    world().store().setFloat("music", sl->value);
}

void Sound::reflect(td::TypeBuilder<Sound>& t) {
    t.field("slider", &Sound::slider)
        .field("sliderMusic", &Sound::sliderMusic)
        .field("sliderValue", &Sound::sliderValue)
        .field("sliderMusicValue", &Sound::sliderMusicValue)
        .field("masterMixer", &Sound::masterMixer)
        .method("StartUp", &Sound::StartUp)
        .method("SetSfxLevel", &Sound::SetSfxLevel)
        .method("SetMusicLevel", &Sound::SetMusicLevel);
}
