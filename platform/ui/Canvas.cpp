/*
 * Works out how many screen pixels one canvas unit covers and derives the canvas rectangle and
 * frame from it. The scale is computed from the platform's screen size on each call, so a resize
 * needs no notification. Enabling and disabling add the canvas to and remove it from the
 * `UiSystem`, if the world has one.
 */
#include "platform/ui/Canvas.h"

#include <cmath>

#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/ui/UiSystem.h"

namespace td {

void Canvas::reflect(TypeBuilder<Canvas>& t) {
    t.field("referenceWidth", &Canvas::referenceWidth)
        .field("referenceHeight", &Canvas::referenceHeight)
        .field("matchWidthOrHeight", &Canvas::matchWidthOrHeight)
        .field("sortOrder", &Canvas::sortOrder);
}

float Canvas::scaleFor(float width, float height, float refWidth, float refHeight, float match) {
    // Sizes of 0 or less have no usable logarithm; a scale of 1 also gives `rect` a divisor other
    // than 0.
    if (width <= 0 || height <= 0 || refWidth <= 0 || refHeight <= 0)
        return 1.0f;
    // Blending in log space keeps the result symmetric: a screen twice as wide and half as
    // tall as the reference gives 1 at a match of 0.5.
    float lw = std::log2(width / refWidth);
    // A 3840x1080 screen on a 1920x1080 reference has lw = 1 and lh = 0; a match of 0.5 gives
    // 2^0.5, about 1.41.
    float lh = std::log2(height / refHeight);
    return std::exp2(lerp(lw, lh, clamp01(match)));
}

float Canvas::scaleFactor() const {
    const PlatformState& p = world().platform();
    return scaleFor(static_cast<float>(p.screenWidth), static_cast<float>(p.screenHeight),
                    referenceWidth, referenceHeight, matchWidthOrHeight);
}

UiRect Canvas::rect() const {
    const PlatformState& p = world().platform();
    float s = scaleFactor();
    return {0, 0, static_cast<float>(p.screenWidth) / s, static_cast<float>(p.screenHeight) / s};
}

UiFrame Canvas::frame() const {
    float s = scaleFactor();
    return {{0, 0}, {s, s}};
}

void Canvas::onEnable() {
    if (auto* ui = world().service<UiSystem>())
        ui->addCanvas(*this);
}

void Canvas::onDisable() {
    if (auto* ui = world().service<UiSystem>())
        ui->removeCanvas(*this);
}

} // namespace td
