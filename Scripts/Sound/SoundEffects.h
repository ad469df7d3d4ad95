#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "platform/audio/AudioClip.h"

namespace td {

/// Names of the sound effects the game can synthesize (the recipe table in SoundEffects.cpp).
const std::vector<std::string_view>& soundEffectNames();
/// Makes the effect `name` at `sampleRate`; null for an unknown name.
std::unique_ptr<AudioClip> synthesizeEffect(std::string_view name, int sampleRate);

} // namespace td
