#pragma once
// Counts the player earns (coins, diamonds, powers, score) are 32-bit in the store; adding to
// one stops at the limits instead of wrapping into a negative balance.
#include <cstdint>
#include <limits>

/// A 64-bit result held within the range of an int.
inline int saturated(int64_t v) {
    if (v > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

/// `count + amount`, held within the range of an int.
inline int saturatingAdd(int count, int amount) {
    return saturated(static_cast<int64_t>(count) + amount);
}

/// `count - amount` (a price paid), held within the range of an int.
inline int saturatingSub(int count, int amount) {
    return saturated(static_cast<int64_t>(count) - amount);
}
