#pragma once
// Number formatting for labels: plain invariant decimal digits, written into a small stack
// buffer so a label refresh builds no heap string.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

/// A short text that lives on the stack.
struct ShortText {
    char buf[48];
    size_t len = 0;
    std::string_view view() const { return {buf, len}; }
};

/// `prefix` followed by `value` in decimal ("Score: 22", "-3").
inline ShortText decimalText(long long value, std::string_view prefix = {}) {
    ShortText t;
    size_t n = prefix.size() < 24 ? prefix.size() : 24;
    for (size_t i = 0; i < n; ++i)
        t.buf[i] = prefix[i];
    auto r = std::to_chars(t.buf + n, t.buf + sizeof t.buf, value);
    t.len = static_cast<size_t>(r.ptr - t.buf);
    return t;
}

/// Whole minutes and whole seconds of the remainder of a run time, as a clock shows them.
struct ClockParts {
    // Not a number until set: equal to nothing, not even itself.
    double minutes = std::nan(""), rest = std::nan("");
    bool operator==(const ClockParts&) const = default;
};
inline ClockParts clockParts(double seconds) {
    return {std::floor(seconds / 60.0), std::floor(std::fmod(seconds, 60.0))};
}

/// A clock's parts as "mm:ss", each with at least two digits ("00:59", "01:00", "100:00").
inline ShortText clockText(ClockParts p) {
    ShortText t;
    // Whole numbers print exactly with no decimals; this also keeps huge values from overflowing.
    int n = std::snprintf(t.buf, sizeof t.buf, "%02.0f:%02.0f", p.minutes, p.rest);
    t.len =
        n < 0 ? 0
              : (static_cast<size_t>(n) < sizeof t.buf ? static_cast<size_t>(n) : sizeof t.buf - 1);
    return t;
}

/// Seconds as "mm:ss": whole minutes and whole seconds of the remainder.
inline ShortText clockText(double seconds) {
    return clockText(clockParts(seconds));
}
