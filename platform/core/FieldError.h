#pragma once

#include <stdexcept>

namespace td {

/// A bad value in data; whoever reads it adds where it was (file, entity, field or step).
struct FieldError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace td
