#pragma once

#include <cstdint>
#include <vector>

#include "platform/render/Material.h"

namespace td {

/// Bakes one surface texture: `size` x `size` RGBA8 texels (sRGB), seamless in both
/// directions. One repeat of the pattern is one tiling unit.
void bakeTexture(TextureKind kind, int size, std::vector<uint8_t>& rgba);

/// Bakes the sky's cloud layer, `width` x `width / 2` texels of one byte each (cloud density).
/// Columns go once around the horizon (the first and last meet seamlessly); rows are evenly
/// spaced in height, from straight down (row 0) to straight up. `cloudiness` 0 is a clear sky,
/// 1 overcast; `octaves` sets how fine the detail gets.
void bakeClouds(int width, float cloudiness, int octaves, uint32_t seed,
                std::vector<uint8_t>& density);

} // namespace td
