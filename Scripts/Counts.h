#pragma once
// Counts the player earns (coins, diamonds, powers, score) are 32-bit in the store; adding to
// one stops at the limits instead of wrapping into a negative balance.
#include <cstdint>
#include <limits>

/// `count + amount`, held within the range of an int.
inline int saturatingAdd(int count, int amount) {
    const int64_t sum = static_cast<int64_t>(count) + amount;
    if (sum > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (sum < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(sum);
}
