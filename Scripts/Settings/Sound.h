#pragma once

#include <string_view>

#include "platform/audio/Audio.h"
#include "platform/core/Registry.h"
#include "platform/ui/Slider.h"

/// The settings window's volume sliders: each position (0 to 1) becomes a mixer level in
/// decibels ("sound" for effects, "music" for music) and is stored as the raw position.
class Sound : public td::Component {
public:
    td::Ref<td::Slider> slider;
    td::Ref<td::Slider> sliderMusic;
    /// The last effects and music levels applied, in decibels.
    float sliderValue = 0;
    float sliderMusicValue = 0;
    td::MixerRef masterMixer;

    static constexpr float kDefaultSound = 0.5f;
    static constexpr float kDefaultMusic = 0.65f;

    /// The mixer level for a slider position: 0 gives -80 dB, 0.5 gives -30 dB, and every
    /// position from 0.86 up gives +6 dB.
    static float levelFor(float position);
    /// A stored slider position, limited to 0..1; a missing key gives `def`. A value that is not
    /// a number, or outside 0..1, is reported once on `log` and replaced (the default, or the
    /// nearest end of the range).
    static float storedPosition(td::World& world, std::string_view key, float def);

    void start() override;
    /// Moves both sliders to the stored positions and applies both levels; the reset runs it
    /// again.
    void StartUp();
    /// Applies and stores the effects slider's position.
    void SetSfxLevel();
    /// Applies and stores the music slider's position.
    void SetMusicLevel();

    static void reflect(td::TypeBuilder<Sound>& t);
};
