#pragma once
// A captured or saved frame, for tests that look at what the game drew.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct Frame {
    std::vector<uint8_t> rgba;
    int width = 0, height = 0;
    /// The pixel at (x, y), y from the top.
    const uint8_t* pixel(int x, int y) const {
        return &rgba[(static_cast<size_t>(y) * static_cast<size_t>(width) +
                      static_cast<size_t>(x)) *
                     4];
    }
    /// Number of distinct colours (quantised to 5 bits per channel).
    int distinctColours() const {
        std::vector<bool> seen(1 << 15);
        int n = 0;
        for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
            size_t key = static_cast<size_t>((rgba[i] >> 3) << 10 | (rgba[i + 1] >> 3) << 5 |
                                             (rgba[i + 2] >> 3));
            if (!seen[key]) {
                seen[key] = true;
                ++n;
            }
        }
        return n;
    }
};

} // namespace testsupport
