/*
 * Words the errors for refused numbers and does the range check for doubles. A reader tests the
 * value first and calls `badInteger` or `badNumber` only on failure; these then tell a wrong kind
 * of value from one out of range.
 */
#include "platform/core/JsonNumber.h"

#include <cmath>
#include <cstdio>

#include "platform/core/Reflect.h"

namespace td {

namespace {

std::string shortNumber(long double v) {
    char buf[64];
    // Whole values below 1e15 print in full, so 2147483647 stays exact; the rest get four
    // significant digits, as in 1.798e+308.
    if (std::fabs(v) < 1e15L && v == std::floor(v))
        std::snprintf(buf, sizeof buf, "%.0Lf", v);
    else
        std::snprintf(buf, sizeof buf, "%.4Lg", v);
    return buf;
}

/// What was given, for the message: short, and never the whole of a big object.
std::string given(const Json& j) {
    if (j.is_number() || j.is_boolean() || j.is_null())
        return j.dump();
    if (j.is_string())
        return "a string";
    if (j.is_array())
        return "a list";
    return "an object";
}

} // namespace

void detail::badInteger(const Json& j, long double lo, long double hi) {
    // 3.0 lands here too, since the JSON library stores it as floating point.
    if (!j.is_number_integer())
        throw FieldError("expected an integer, not " + given(j));
    throw FieldError("expected an integer from " + shortNumber(lo) + " to " + shortNumber(hi) +
                     ", not " + given(j));
}

void detail::badNumber(const Json& j, double lo, double hi) {
    if (!j.is_number())
        throw FieldError("expected a number, not " + given(j));
    throw FieldError("expected a number from " + shortNumber(lo) + " to " + shortNumber(hi) +
                     ", not " + given(j));
}

double jsonDouble(const Json& j, double lo, double hi) {
    if (j.is_number()) {
        double d = j.get<double>();
        if (std::isfinite(d) && d >= lo && d <= hi)
            return d;
    }
    detail::badNumber(j, lo, hi);
}

} // namespace td
