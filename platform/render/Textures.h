#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/render/Material.h"

namespace td {

/// Bakes one surface texture: `size` x `size` RGBA8 texels (sRGB), seamless in both
/// directions. One repeat of the pattern is one tiling unit.
void bakeTexture(TextureKind kind, int size, std::vector<uint8_t>& rgba);

/// Edge of every surface texture in texels.
inline constexpr int kSurfaceTextureSize = 256;
/// Bytes of every surface texture with its mip chain (see `bakeSurfaceTextures`).
size_t surfaceTexturesBytes();
/// Key of the baked surface textures (see `baked::key`).
uint64_t surfaceTexturesKey();
/// Bakes every `TextureKind` at `kSurfaceTextureSize` with its mip chain, ready to upload as a
/// texture array: level 0 of every kind in order, then level 1 of every kind, down to 1x1.
void bakeSurfaceTextures(std::vector<uint8_t>& levels);

/// The sky's cloud layers all use this seed.
inline constexpr uint32_t kCloudSeed = 7;
/// Key of a cloud layer baked with these arguments.
uint64_t cloudsKey(int width, float cloudiness, int octaves, uint32_t seed);
/// File name a cloud layer is kept under.
std::string cloudsFileName(int width, int octaves, float cloudiness);

/// Bakes the sky's cloud layer, `width` x `width / 2` texels of one byte each (cloud density).
/// Columns go once around the horizon (the first and last meet seamlessly); rows are evenly
/// spaced in height, from straight down (row 0) to straight up. `cloudiness` 0 is a clear sky,
/// 1 overcast; `octaves` sets how fine the detail gets.
void bakeClouds(int width, float cloudiness, int octaves, uint32_t seed,
                std::vector<uint8_t>& density);

} // namespace td
