#pragma once

#include "platform/core/Math.h"

namespace td {

/// A component whose colour other modules may drive without knowing its class (animation
/// clips' colour tracks). Renderers and interface graphics derive from it next to Component.
class ColorTarget {
public:
    virtual ~ColorTarget() = default;
    /// The colour shown now (a renderer's material colour).
    virtual Color targetColor() const = 0;
    /// Sets the colour shown.
    virtual void setTargetColor(Color c) = 0;
};

} // namespace td
