#pragma once

#include <string>
#include <string_view>

namespace td {

/// "line L, column C" of a byte offset in a text, for parse error messages.
inline std::string textPosition(std::string_view text, size_t byte) {
    size_t line = 1, col = 1;
    for (size_t i = 0; i < byte && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(col);
}

} // namespace td
