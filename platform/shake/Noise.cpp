#include "platform/shake/Noise.h"

#include <algorithm>

// Other modules may compile stb_perlin too (procedural textures); give our copy of its
// functions names of their own so the program links either way.
#define stb_perlin_noise3 td_shake_perlin_noise3
#define stb_perlin_noise3_seed td_shake_perlin_noise3_seed
#define stb_perlin_noise3_internal td_shake_perlin_noise3_internal
#define stb_perlin_ridge_noise3 td_shake_perlin_ridge_noise3
#define stb_perlin_fbm_noise3 td_shake_perlin_fbm_noise3
#define stb_perlin_turbulence_noise3 td_shake_perlin_turbulence_noise3
#define stb_perlin_noise3_wrap_nonpow2 td_shake_perlin_noise3_wrap_nonpow2
#define STB_PERLIN_IMPLEMENTATION
#include <stb_perlin.h>

namespace td {

float perlinNoise(float x, float y, float z) {
    return std::clamp(stb_perlin_noise3(x, y, z, 0, 0, 0), -1.0f, 1.0f);
}

} // namespace td
