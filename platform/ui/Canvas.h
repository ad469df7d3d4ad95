#pragma once

#include "platform/core/Component.h"
#include "platform/core/Registry.h"
#include "platform/ui/UiGeometry.h"

namespace td {

/// The root of an interface drawn over the screen. Its children are laid out in canvas units
/// of a reference resolution; the canvas scales them to the real screen, matching the width,
/// the height or (by default) a blend of both.
class Canvas : public Component {
public:
    float referenceWidth = 1920;
    float referenceHeight = 1080;
    /// 0 matches the width, 1 the height; values between blend the two on a log scale.
    float matchWidthOrHeight = 0.5f;
    /// Canvases draw from low to high sort order; the highest is on top and takes input first.
    int sortOrder = 0;

    static void reflect(TypeBuilder<Canvas>& t);

    /// Screen pixels per canvas unit on a screen of `width` x `height` pixels.
    static float scaleFor(float width, float height, float refWidth, float refHeight, float match);
    /// Screen pixels per canvas unit on the current screen.
    float scaleFactor() const;
    /// The canvas rectangle in its own units: (0, 0) at the bottom-left of the screen.
    UiRect rect() const;
    /// Canvas units to screen pixels.
    UiFrame frame() const;

    void onEnable() override;
    void onDisable() override;
};

} // namespace td
