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

/// How deep data files may nest lists and objects. The JSON library and our readers walk
/// nested values recursively, so a file nested thousands deep would exhaust the stack.
inline constexpr int kMaxJsonNesting = 256;

/// An error text when `text` nests lists and objects deeper than `maxDepth` (strings and
/// comments are skipped), else empty. Cheap enough to run before every parse.
inline std::string nestingError(std::string_view text, int maxDepth = kMaxJsonNesting) {
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\')
                    ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            i = text.find('\n', i);
            if (i == std::string_view::npos)
                break;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            i = text.find("*/", i + 2);
            if (i == std::string_view::npos)
                break;
            ++i;
        } else if (c == '[' || c == '{') {
            if (++depth > maxDepth)
                return "lists and objects nest deeper than " + std::to_string(maxDepth) +
                       " levels at " + textPosition(text, i);
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return {};
}

} // namespace td
