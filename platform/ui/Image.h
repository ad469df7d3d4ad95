#pragma once

#include "platform/core/Component.h"
#include "platform/core/Math.h"
#include "platform/core/Registry.h"

namespace td {

/// What an image draws. Shapes are drawn exactly at any size; icons come from a small atlas
/// drawn in code. Coloured icons (coin, diamond, shield, heart, doubleCoin, star) keep their
/// own colours under a white `color`; the others are white, to be tinted by `color`.
enum class ImageSprite {
    None,    // a plain rectangle
    Rounded, // a rectangle with rounded corners (`cornerRadius`)
    Circle,  // a circle, or an ellipse in a rectangle that is not square
    Coin,
    Diamond,
    Shield,
    Heart,
    DoubleCoin,
    Pause,
    Play,
    Close,
    ArrowLeft,
    ArrowRight,
    Gear,
    Restart,
    Home,
    Star,
    Cart,
    Speaker,
};

/// How much of an image shows, by `fillAmount`.
enum class FillMethod {
    None,       // all of it
    Horizontal, // a share of the width: origin 0 left, 1 right
    Vertical,   // a share of the height: origin 0 bottom, 1 top
    Radial360,  // a pie slice: origin 0 bottom, 1 right, 2 top, 3 left
};

template <> struct EnumNames<ImageSprite> {
    static constexpr std::pair<ImageSprite, const char*> items[] = {
        {ImageSprite::None, "none"},
        {ImageSprite::Rounded, "rounded"},
        {ImageSprite::Circle, "circle"},
        {ImageSprite::Coin, "coin"},
        {ImageSprite::Diamond, "diamond"},
        {ImageSprite::Shield, "shield"},
        {ImageSprite::Heart, "heart"},
        {ImageSprite::DoubleCoin, "doubleCoin"},
        {ImageSprite::Pause, "pause"},
        {ImageSprite::Play, "play"},
        {ImageSprite::Close, "close"},
        {ImageSprite::ArrowLeft, "arrowLeft"},
        {ImageSprite::ArrowRight, "arrowRight"},
        {ImageSprite::Gear, "gear"},
        {ImageSprite::Restart, "restart"},
        {ImageSprite::Home, "home"},
        {ImageSprite::Star, "star"},
        {ImageSprite::Cart, "cart"},
        {ImageSprite::Speaker, "speaker"},
    };
};

template <> struct EnumNames<FillMethod> {
    static constexpr std::pair<FillMethod, const char*> items[] = {
        {FillMethod::None, "none"},
        {FillMethod::Horizontal, "horizontal"},
        {FillMethod::Vertical, "vertical"},
        {FillMethod::Radial360, "radial360"},
    };
};

/// A coloured rectangle, rounded rectangle, circle or icon filling the element's rectangle.
class Image : public Component {
public:
    Color color{1, 1, 1, 1};
    ImageSprite sprite = ImageSprite::None;
    /// Corner radius of `rounded`, in canvas units (limited to half the shorter side).
    float cornerRadius = 24;
    FillMethod fillMethod = FillMethod::None;
    int fillOrigin = 0;
    /// Share shown, 0 to 1; above 1 shows all of it, below 0 nothing.
    float fillAmount = 1;
    /// Radial fills grow clockwise (true) or counter-clockwise.
    bool fillClockwise = true;
    /// Icons keep their square shape inside a rectangle that is not square.
    bool preserveAspect = false;
    /// Takes the pointer (blocks touches below it and feeds buttons above it).
    bool raycastTarget = true;
    /// A border of `outlineWidth` canvas units inside the edge of shapes (not icons).
    Color outlineColor{0, 0, 0, 0};
    float outlineWidth = 0;
    /// A soft shadow under the image; drawn when its colour is not fully transparent.
    Color shadowColor{0, 0, 0, 0};
    Vec2 shadowOffset{0, -6};
    float shadowSoftness = 12;

    static void reflect(TypeBuilder<Image>& t);

    /// Sets the share shown; values outside 0..1 are kept (they show all or nothing).
    void setFillAmount(float amount) { fillAmount = amount; }
    float getFillAmount() const { return fillAmount; }
    /// The share that actually shows, 0 to 1.
    float visibleFill() const {
        return fillMethod == FillMethod::None ? 1.0f : clamp01(fillAmount);
    }
    void setColor(Color c) { color = c; }
    void setAlpha(float a) { color.a = a; }
    /// The colour multiplier a button or slider applies for its state (white when none).
    Color tint() const { return tint_; }
    void setTint(Color c) { tint_ = c; }
    /// `color` times the state tint.
    Color displayColor() const { return color.tinted(tint_); }

private:
    Color tint_{1, 1, 1, 1};
};

} // namespace td
