#pragma once

#include <string>
#include <string_view>

#include "platform/core/Component.h"
#include "platform/core/Math.h"
#include "platform/core/Registry.h"
#include "platform/ui/Font.h"

namespace td {

template <> struct EnumNames<TextAlignment> {
    static constexpr std::pair<TextAlignment, const char*> items[] = {
        {TextAlignment::UpperLeft, "upperLeft"},       {TextAlignment::UpperCenter, "upperCenter"},
        {TextAlignment::UpperRight, "upperRight"},     {TextAlignment::MiddleLeft, "middleLeft"},
        {TextAlignment::MiddleCenter, "middleCenter"}, {TextAlignment::MiddleRight, "middleRight"},
        {TextAlignment::LowerLeft, "lowerLeft"},       {TextAlignment::LowerCenter, "lowerCenter"},
        {TextAlignment::LowerRight, "lowerRight"},
    };
};

/// A text label: UTF-8 text in DejaVu Sans, laid out in the element's rectangle.
class Text : public Component {
public:
    std::string text;
    Color color{1, 1, 1, 1};
    /// Height of a line of text in canvas units.
    float fontSize = 36;
    TextAlignment alignment = TextAlignment::UpperLeft;
    bool bold = false;
    /// Breaks lines at spaces to stay inside the rectangle's width.
    bool wrap = true;
    float lineSpacing = 1;
    /// Shrinks the text (not below `minFontSize`) until it fits the rectangle.
    bool autoSize = false;
    float minFontSize = 12;
    /// Labels let the pointer through unless asked otherwise.
    bool raycastTarget = false;
    /// An outline around the letters, in canvas units (up to about a sixth of the font size).
    Color outlineColor{0, 0, 0, 0};
    float outlineWidth = 0;
    /// A drop shadow, offset in canvas units; drawn when its colour is not transparent.
    Color shadowColor{0, 0, 0, 0};
    Vec2 shadowOffset{2, -2};

    static void reflect(TypeBuilder<Text>& t);

    /// Replaces the text; nothing is laid out again when it is the same.
    void setText(std::string_view s) {
        if (s != text)
            text.assign(s.data(), s.size());
    }
    /// `setText` for operations called by name (they pass a std::string).
    void setTextString(const std::string& s) { setText(s); }
    const std::string& getText() const { return text; }
    void setColor(Color c) { color = c; }
    void setAlpha(float a) { color.a = a; }

    /// The layout of the current text in `rect` (own space). Lays out again only when the
    /// text, the style or the rectangle changed since the last call.
    const TextLayout& layout(FontLibrary& fonts, const UiRect& rect);
    /// The last layout (empty before the first).
    const TextLayout& lastLayout() const { return layout_; }
    /// The face the last layout used.
    Font* layoutFont() const { return font_; }
    /// How many times the text was laid out.
    int layoutCount() const { return layoutCount_; }

private:
    TextLayout layout_;
    std::string laidText_;
    TextStyle laidStyle_;
    UiRect laidRect_;
    bool laidBold_ = false;
    Font* font_ = nullptr;
    int layoutCount_ = 0;
};

} // namespace td
