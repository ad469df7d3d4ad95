#pragma once

#include <cstdint>
#include <random>

namespace td {

/// Seedable uniform random numbers.
class Random {
public:
    explicit Random(uint64_t seed = 12345) : rng_(seed) {}
    /// Restarts the sequence from `seed`.
    void seed(uint64_t seed) { rng_.seed(seed); }
    /// Integer in [minInclusive, maxExclusive); returns min when the range is empty.
    int range(int minInclusive, int maxExclusive) {
        if (maxExclusive <= minInclusive)
            return minInclusive;
        std::uniform_int_distribution<int> d(minInclusive, maxExclusive - 1);
        return d(rng_);
    }
    /// Float in [minInclusive, maxInclusive].
    float range(float minInclusive, float maxInclusive) {
        if (maxInclusive <= minInclusive)
            return minInclusive;
        // Draw on a closed grid so both ends can come out.
        uint64_t r = rng_() % (kSteps + 1);
        return minInclusive + (maxInclusive - minInclusive) * (static_cast<float>(r) / kSteps);
    }
    /// Float in [0, 1].
    float value() { return range(0.0f, 1.0f); }
    /// Raw 64-bit draw.
    uint64_t next() { return rng_(); }

private:
    static constexpr uint64_t kSteps = 1u << 24;
    std::mt19937_64 rng_;
};

} // namespace td
