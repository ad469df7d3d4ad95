#pragma once

namespace td {

/// Smooth Perlin noise in -1..1 (0 on whole-number lattice points).
float perlinNoise(float x, float y, float z);

} // namespace td
