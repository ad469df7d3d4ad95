/*
 * Computes surface textures and cloud layers on the CPU as plain byte buffers. For surfaces, each
 * texel centre goes through one pattern function that returns a colour, built from the shared
 * hash, noise and cell helpers, and the result is rounded to RGBA8. The full surface bake stacks
 * the kinds as layers and then appends their mip chain. Clouds follow their own path, projecting
 * sky directions onto a flat noise plane. The keys combine the bake's parameters with
 * TD_TEXTURES_SOURCE.
 */
#include "platform/render/Textures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <stb_perlin.h>

#include "platform/core/Baked.h"

namespace td {

namespace {

struct Rgb {
    float r, g, b;
};

Rgb mix(Rgb a, Rgb b, float t) {
    return {lerp(a.r, b.r, t), lerp(a.g, b.g, t), lerp(a.b, b.b, t)};
}
Rgb operator*(Rgb a, float s) {
    return {a.r * s, a.g * s, a.b * s};
}

// Eases from 0 at e0 to 1 at e1 with flat ends; 0.48 between 0.46 and 0.5 gives 0.5. The edges
// must differ, or the division is by zero.
float smoothstep(float e0, float e1, float x) {
    float t = clamp01((x - e0) / (e1 - e0));
    return t * t * (3 - 2 * t);
}

// Each xor-shift and odd multiplication is reversible, so different inputs never collide; zero
// stays zero.
uint32_t hash(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}
float hash01(int a, int b, int c) {
    // Unsigned arithmetic makes negative coordinates and overflowing products wrap in a defined
    // way.
    uint32_t h = hash(static_cast<uint32_t>(a) * 73856093u ^ static_cast<uint32_t>(b) * 19349663u ^
                      static_cast<uint32_t>(c) * 83492791u);
    // Keeps 24 bits because a float holds those exactly; both 0 and 1 can occur.
    return static_cast<float>(h & 0xffffff) / static_cast<float>(0xffffff);
}

/// Fractal noise in about [0, 1] that repeats every 1 in u and v. `freq` is a power of two.
float tileNoise(float u, float v, int freq, int octaves, int seed) {
    float sum = 0, amp = 1, norm = 0;
    // Stops above 256, the largest wrap period stb_perlin supports. Starting there or with no
    // octaves would leave norm at 0 for the final division.
    for (int o = 0; o < octaves && freq <= 256; ++o, freq *= 2, amp *= 0.5f) {
        sum +=
            amp * stb_perlin_noise3_seed(u * static_cast<float>(freq), v * static_cast<float>(freq),
                                         0.37f * static_cast<float>(o), freq, freq, 0, seed);
        norm += amp;
    }
    // Dividing by the summed amplitudes keeps the range independent of the octave count. The 1.6
    // gain adds contrast and the clamp cuts the extremes: a normalised sum of 0.25 gives 0.7, and
    // 0.625 already reaches 1.
    return clamp01(0.5f + 0.5f * sum / norm * 1.6f);
}

/// Distances to the nearest and second-nearest of n x n jittered points, wrapping at 1.
void cells(float u, float v, int n, int seed, float& d1, float& d2, int& id) {
    float fu = u * static_cast<float>(n), fv = v * static_cast<float>(n);
    int cu = static_cast<int>(std::floor(fu)), cv = static_cast<int>(std::floor(fv));
    d1 = d2 = 1e9f;
    id = 0;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            int gx = cu + dx, gy = cv + dy;
            // The hash takes the wrapped cell while the position keeps the unwrapped one, so
            // points match across the edge. With n = 4, cell -1 uses the jitter of cell 3 but
            // stays to the left of cell 0.
            int wx = ((gx % n) + n) % n, wy = ((gy % n) + n) % n;
            // Jitter stays between 0.15 and 0.85 of a cell, which keeps points off the cell
            // borders.
            float px = static_cast<float>(gx) + 0.15f + 0.7f * hash01(wx, wy, seed);
            float py = static_cast<float>(gy) + 0.15f + 0.7f * hash01(wx, wy, seed + 1);
            float d = std::hypot(px - fu, py - fv);
            // The old nearest distance must move to d2 before d1 is overwritten.
            if (d < d1) {
                d2 = d1;
                d1 = d;
                // Built from wrapped coordinates, so a cell cut by the texture edge has one id on
                // both sides; n = 4 gives 0 to 15.
                id = wy * n + wx;
            } else if (d < d2) {
                d2 = d;
            }
        }
}

Rgb checker(float u, float v) {
    // Two squares per axis: u = 0.6, v = 0.1 gives 1 + 0, which is odd and takes the darker base.
    bool odd = (static_cast<int>(u * 2) + static_cast<int>(v * 2)) & 1;
    float n = tileNoise(u, v, 8, 3, 1);
    float base = odd ? 0.70f : 0.98f;
    float s = base * (0.94f + 0.08f * n);
    return {s, s, s};
}

Rgb stripes(float u, float v) {
    // Diagonal hazard stripes, four per repeat, with softened edges.
    float t = (u + v) * 4;
    // Crossing a full repeat in u or v adds exactly 4 to t, so the fraction, and with it the
    // stripe, continues unbroken.
    float f = t - std::floor(t);
    float edge = smoothstep(0.46f, 0.5f, f) * (1 - smoothstep(0.96f, 1.0f, f));
    float s = lerp(0.98f, 0.16f, edge);
    return {s, s, s};
}

Rgb grass(float u, float v) {
    float broad = tileNoise(u, v, 4, 4, 2);
    float fine = tileNoise(u, v, 64, 2, 3);
    Rgb deep{0.30f, 0.55f, 0.20f}, light{0.52f, 0.76f, 0.30f}, dry{0.66f, 0.74f, 0.36f};
    Rgb c = mix(deep, light, broad);
    // Dry patches appear only where their own noise exceeds 0.62, and are blended in by at most
    // half.
    c = mix(c, dry, smoothstep(0.62f, 0.85f, tileNoise(u, v, 8, 3, 4)) * 0.5f);
    return c * (0.82f + 0.3f * fine);
}

Rgb stone(float u, float v) {
    float d1, d2;
    int id;
    cells(u, v, 4, 11, d1, d2, id);
    // The two distances are equal on the border between cobbles, so their difference measures
    // closeness to the joint: below 0.03 is full mortar, above 0.12 is bare rock.
    float mortar = 1 - smoothstep(0.03f, 0.12f, d2 - d1);
    // Hashing the cell id gives each cobble one flat brightness between 0.78 and 0.96.
    float shade = 0.78f + 0.18f * hash01(id, 5, 7);
    float grit = tileNoise(u, v, 32, 3, 5);
    Rgb rock = Rgb{0.74f, 0.73f, 0.70f} * (shade * (0.85f + 0.25f * grit));
    // Cobbles bulge: lighter toward their middle.
    rock = rock * (0.9f + 0.15f * smoothstep(0.0f, 0.5f, d2 - d1));
    return mix(rock, Rgb{0.33f, 0.32f, 0.30f}, mortar);
}

Rgb wood(float u, float v) {
    // Four planks across u, grain running along v.
    float pu = u * 4;
    int plank = static_cast<int>(std::floor(pu));
    float fu = pu - static_cast<float>(plank);
    float offset = hash01(plank, 3, 9);
    // Every plank slides along the noise by its own offset, so neighbours do not share grain; fmod
    // brings the shifted coordinate back into one repeat.
    float grain = tileNoise(u, std::fmod(v + offset, 1.0f), 8, 4, 6);
    // The noise bends what would otherwise be three evenly spaced bands across each plank.
    float rings = 0.5f + 0.5f * std::sin((fu * 6 + grain * 9) * kPi);
    Rgb dark{0.45f, 0.28f, 0.15f}, light{0.72f, 0.50f, 0.30f};
    Rgb c = mix(dark, light, 0.35f + 0.45f * rings * (0.6f + 0.4f * hash01(plank, 1, 2)));
    // Falls to 0 at both long edges of a plank, where the colour is darkened to 0.55.
    float seam = smoothstep(0.0f, 0.04f, fu) * (1 - smoothstep(0.96f, 1.0f, fu));
    return c * (0.55f + 0.45f * seam);
}

Rgb noise(float u, float v) {
    float n = tileNoise(u, v, 4, 6, 7);
    float s = 0.68f + 0.32f * n;
    return {s, s, s};
}

Rgb bricks(float u, float v) {
    const int rows = 4;
    float pv = v * rows;
    int row = static_cast<int>(std::floor(pv));
    // Odd rows shift by half a brick to form the running bond.
    float pu = u * 2 + (row & 1 ? 0.5f : 0.0f);
    int col = static_cast<int>(std::floor(pu));
    float fu = pu - static_cast<float>(col), fv = pv - static_cast<float>(row);
    float m = 0.05f;
    // Bricks are half a repeat wide but a quarter tall, so the vertical ramp is doubled to give
    // equal joints: 0.05 of 0.5 and 0.1 of 0.25 are both 0.025.
    float inside = smoothstep(0, m, fu) * smoothstep(0, m, 1 - fu) * smoothstep(0, m * 2, fv) *
                   smoothstep(0, m * 2, 1 - fv);
    // Wrapping the column gives the brick split by the texture edge one tone: in an odd row, u =
    // 0.95 yields column 2, which counts as 0, the column at u = 0.
    float tone = hash01(((col % 2) + 2) % 2 + row * 7, row, 13);
    Rgb brick = mix(Rgb{0.62f, 0.28f, 0.20f}, Rgb{0.78f, 0.40f, 0.28f}, tone);
    brick = brick * (0.85f + 0.25f * tileNoise(u, v, 32, 2, 8));
    return mix(Rgb{0.80f, 0.78f, 0.72f}, brick, inside);
}

Rgb tiles(float u, float v) {
    float pu = u * 4, pv = v * 4;
    float fu = pu - std::floor(pu), fv = pv - std::floor(pv);
    float g = 0.035f;
    // The product of four ramps is 0 on any tile edge and reaches 1 only when at least 0.035 of a
    // tile away from all of them.
    float inside = smoothstep(0, g, fu) * smoothstep(0, g, 1 - fu) * smoothstep(0, g, fv) *
                   smoothstep(0, g, 1 - fv);
    float tone = 0.92f + 0.08f * hash01(static_cast<int>(pu), static_cast<int>(pv), 21);
    float s = lerp(0.55f, tone, inside);
    return {s, s, s};
}

Rgb sand(float u, float v) {
    float dunes = tileNoise(u, v * 0.5f + u * 0.25f, 4, 3, 9);
    // At 256 texels a side this picks exactly one random value per texel; smaller bakes skip
    // values and larger ones repeat them.
    float grain = hash01(static_cast<int>(u * 256), static_cast<int>(v * 256), 31);
    Rgb c = mix(Rgb{0.86f, 0.76f, 0.55f}, Rgb{0.96f, 0.88f, 0.68f}, dunes);
    return c * (0.92f + 0.1f * grain);
}

Rgb metal(float u, float v) {
    // Brushed along u, with a rivet in each corner of the panel.
    float streak = tileNoise(u, v * 0.02f, 64, 2, 10) * 0.5f + tileNoise(u, v, 16, 2, 12) * 0.5f;
    float s = 0.72f + 0.16f * streak;
    // Folding both axes at the middle makes one rivet, placed 0.08 from two edges, appear in all
    // four corners.
    float du = std::min(u, 1 - u), dv = std::min(v, 1 - v);
    float rivet = 1 - smoothstep(0.025f, 0.035f, std::hypot(du - 0.08f, dv - 0.08f));
    float seam = 1 - smoothstep(0.0f, 0.012f, std::min(du, dv));
    s = lerp(s, 0.92f, rivet);
    // The seam reaches only 0.012 in from the edge, well clear of the rivets.
    s = lerp(s, 0.45f, seam);
    return {s, s * 1.01f, s * 1.03f};
}

Rgb dots(float u, float v) {
    float pu = u * 4, pv = v * 4;
    float fu = pu - std::floor(pu) - 0.5f, fv = pv - std::floor(pv) - 0.5f;
    float d = std::hypot(fu, fv);
    // Dark inside radius 0.22 and light beyond 0.26, so a dot never reaches its cell border at 0.5
    // and nothing is cut at the texture edge.
    float s = lerp(0.98f, 0.62f, 1 - smoothstep(0.22f, 0.26f, d));
    return {s, s, s};
}

uint8_t toByte(float x) {
    // Clamping comes first so that out-of-range colours saturate and cannot wrap in the cast; 0.5
    // rounds up to 128.
    return static_cast<uint8_t>(std::lround(clamp01(x) * 255));
}

} // namespace

void bakeTexture(TextureKind kind, int size, std::vector<uint8_t>& rgba) {
    rgba.resize(static_cast<size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Sampling at texel centres keeps u and v strictly between 0 and 1; the patterns that
            // truncate to int depend on them not being negative.
            float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(size),
                  v = (static_cast<float>(y) + 0.5f) / static_cast<float>(size);
            // TextureKind::None keeps this white.
            Rgb c{1, 1, 1};
            switch (kind) {
            case TextureKind::None:
                break;
            case TextureKind::Checker:
                c = checker(u, v);
                break;
            case TextureKind::Stripes:
                c = stripes(u, v);
                break;
            case TextureKind::Grass:
                c = grass(u, v);
                break;
            case TextureKind::Stone:
                c = stone(u, v);
                break;
            case TextureKind::Wood:
                c = wood(u, v);
                break;
            case TextureKind::Noise:
                c = noise(u, v);
                break;
            case TextureKind::Bricks:
                c = bricks(u, v);
                break;
            case TextureKind::Tiles:
                c = tiles(u, v);
                break;
            case TextureKind::Sand:
                c = sand(u, v);
                break;
            case TextureKind::Metal:
                c = metal(u, v);
                break;
            case TextureKind::Dots:
                c = dots(u, v);
                break;
            }
            uint8_t* p = &rgba[(static_cast<size_t>(y) * size + x) * 4];
            p[0] = toByte(c.r);
            p[1] = toByte(c.g);
            p[2] = toByte(c.b);
            p[3] = 255;
        }
}

size_t surfaceTexturesBytes() {
    // Four bytes per RGBA texel, matching the layout bakeSurfaceTextures writes.
    return baked::mipChainTexels(kSurfaceTextureSize, kTextureKindCount) * 4;
}

uint64_t surfaceTexturesKey() {
    // The size and kind count are in the key because changing either changes the baked data.
    return baked::key("surface textures " + std::to_string(kSurfaceTextureSize) + " " +
                      std::to_string(kTextureKindCount) + " " + TD_TEXTURES_SOURCE);
}

void bakeSurfaceTextures(std::vector<uint8_t>& levels) {
    // Bytes of one level 0 image: 256 x 256 x 4 = 262144, so kind 2 starts at byte 524288.
    const size_t layer = static_cast<size_t>(kSurfaceTextureSize) * kSurfaceTextureSize * 4;
    levels.resize(layer * kTextureKindCount);
    std::vector<uint8_t> one;
    for (int k = 0; k < kTextureKindCount; ++k) {
        // The loop index is cast straight to the enum, so kinds must be numbered from 0 without
        // gaps, and a kind's value is its layer index.
        bakeTexture(static_cast<TextureKind>(k), kSurfaceTextureSize, one);
        std::memcpy(&levels[layer * static_cast<size_t>(k)], one.data(), layer);
    }
    // Must come after every layer is filled, since the smaller levels are appended behind the
    // complete level 0.
    baked::appendMipChain(kSurfaceTextureSize, kTextureKindCount, levels);
}

uint64_t cloudsKey(int width, float cloudiness, int octaves, uint32_t seed) {
    uint32_t bits = 0;
    // Uses the exact bits of the float, because std::to_string prints six decimals and would give
    // very close values the same text.
    std::memcpy(&bits, &cloudiness, sizeof bits);
    return baked::key("clouds " + std::to_string(width) + " " + std::to_string(bits) + " " +
                      std::to_string(octaves) + " " + std::to_string(seed) + " " +
                      TD_TEXTURES_SOURCE);
}

std::string cloudsFileName(int width, int octaves, float cloudiness) {
    // Cloudiness is written in thousandths, so 0.5 becomes 500. Values that round alike share a
    // name, and the seed is not part of it.
    return "clouds-" + std::to_string(width) + "-" + std::to_string(octaves) + "-" +
           std::to_string(std::lround(cloudiness * 1000)) + ".bin";
}

void bakeClouds(int width, float cloudiness, int octaves, uint32_t seed,
                std::vector<uint8_t>& density) {
    int height = width / 2;
    // Zero filling matters: a clear sky returns at once and rows at or below the horizon are
    // skipped, both relying on it.
    density.assign(static_cast<size_t>(width) * height, 0);
    if (cloudiness <= 0)
        return;
    // Clouds form a flat layer overhead: project each direction onto a plane above the
    // camera, so they bunch up and thin out toward the horizon like real ones.
    float threshold = 1.0f - std::clamp(cloudiness, 0.0f, 1.0f) * 0.75f;
    // The noise function uses only the low eight bits of its seed, so seeds 7 and 263 would give
    // the same clouds.
    int s = static_cast<int>(seed & 0xff);
    for (int y = 0; y < height; ++y) {
        float dy = (static_cast<float>(y) + 0.5f) / static_cast<float>(height) * 2 - 1;
        if (dy < 0.01f)
            continue;
        float fade = smoothstep(0.01f, 0.2f, dy);
        // Horizontal length that makes the direction a unit vector. Going through sine and cosine
        // of the longitude is also what joins the first and last columns.
        float r = std::sqrt(1 - dy * dy);
        for (int x = 0; x < width; ++x) {
            float lon = (static_cast<float>(x) + 0.5f) / static_cast<float>(width) * 2 * kPi;
            float dx = std::sin(lon) * r, dz = std::cos(lon) * r;
            // The added 0.15 limits the stretch near the horizon: k is about 0.87 straight up and
            // stays below 6.25 at the lowest row drawn.
            float k = 1.0f / (dy + 0.15f);
            float px = dx * k * 0.9f, pz = dz * k * 0.9f;
            float sum = 0, amp = 0.5f, f = 1;
            for (int o = 0; o < octaves; ++o, amp *= 0.5f, f *= 2.03f)
                sum += amp * stb_perlin_noise3_seed(px * f, pz * f, 1.7f * static_cast<float>(o), 0,
                                                    0, 0, s);
            float n = 0.5f + sum;
            // Cloudiness 1 puts the threshold at 0.25 and 0.5 puts it at 0.625, so more cloudiness
            // lets weaker noise through; the 0.28 band softens cloud edges.
            float d = smoothstep(threshold, threshold + 0.28f, n) * fade;
            density[static_cast<size_t>(y) * width + x] = toByte(d);
        }
    }
}

} // namespace td
