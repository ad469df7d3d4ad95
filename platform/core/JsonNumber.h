#pragma once
// Checked reads of numbers from data files (scenes, templates, scenarios). A number that is
// not whole where a whole one is needed, does not fit its type or lies outside the range the
// caller allows is a FieldError with a plain reason, never a silent wrap or truncation.
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/core/FieldError.h"

namespace td {

using Json = nlohmann::json;

namespace detail {
[[noreturn]] void badInteger(const Json& j, long double lo, long double hi);
[[noreturn]] void badNumber(const Json& j, double lo, double hi);
} // namespace detail

/// A whole number that fits T and lies in [lo, hi].
template <class T>
T jsonInt(const Json& j, T lo = std::numeric_limits<T>::min(),
          T hi = std::numeric_limits<T>::max()) {
    static_assert(std::is_integral_v<T> && !std::is_same_v<T, bool>);
    if (j.is_number_unsigned()) {
        uint64_t u = j.get<uint64_t>();
        if (std::cmp_greater_equal(u, lo) && std::cmp_less_equal(u, hi))
            return static_cast<T>(u);
    } else if (j.is_number_integer()) {
        int64_t s = j.get<int64_t>();
        if (std::cmp_greater_equal(s, lo) && std::cmp_less_equal(s, hi))
            return static_cast<T>(s);
    }
    detail::badInteger(j, static_cast<long double>(lo), static_cast<long double>(hi));
}

/// A finite number in [lo, hi] (whole numbers count too).
double jsonDouble(const Json& j, double lo = -std::numeric_limits<double>::max(),
                  double hi = std::numeric_limits<double>::max());

/// A finite number that fits a float and lies in [lo, hi].
inline float jsonFloat(const Json& j, float lo = -std::numeric_limits<float>::max(),
                       float hi = std::numeric_limits<float>::max()) {
    return static_cast<float>(jsonDouble(j, lo, hi));
}

/// Whether `d` can be converted to T without overflow (and, when `whole`, without dropping a
/// fraction). NaN never can.
template <class T> bool fitsInteger(double d, bool whole = true) {
    // The bounds are powers of two, exact in a double; the maximum itself may round up. The upper
    // one, 2^digits, does not fit in T, so it is built from 2^(digits - 1).
    constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
    constexpr double hiExclusive =
        static_cast<double>(T{1} << (std::numeric_limits<T>::digits - 1)) * 2;
    if (!(d >= lo && d < hiExclusive))
        return false;
    return !whole || static_cast<double>(static_cast<T>(d)) == d;
}

} // namespace td
