/*
 * Exposes a label's fields and two operations by name, and keeps the laid-out text between calls.
 * A layout is redone only when the font face, text, style or rectangle differs from the values
 * saved after the last one. Colour, outline and shadow are not compared, so fading a label with
 * setAlpha costs no new layout.
 */
#include "platform/ui/Text.h"

#include "platform/core/Reflect.h"

namespace td {

void Text::reflect(TypeBuilder<Text>& t) {
    t.field("text", &Text::text)
        .field("color", &Text::color)
        .field("fontSize", &Text::fontSize)
        .field("alignment", &Text::alignment)
        .field("bold", &Text::bold)
        .field("wrap", &Text::wrap)
        .field("lineSpacing", &Text::lineSpacing)
        .field("autoSize", &Text::autoSize)
        .field("minFontSize", &Text::minFontSize)
        .field("raycastTarget", &Text::raycastTarget)
        .field("outlineColor", &Text::outlineColor)
        .field("outlineWidth", &Text::outlineWidth)
        .field("shadowColor", &Text::shadowColor)
        .field("shadowOffset", &Text::shadowOffset)
        .method("setText", &Text::setTextString)
        .method("setAlpha", &Text::setAlpha);
}

const TextLayout& Text::layout(FontLibrary& fonts, const UiRect& rect) {
    TextStyle style{fontSize, alignment, wrap, lineSpacing, autoSize, minFontSize};
    Font* font = &fonts.face(bold);
    // font_ starts null, so the first call cannot match and lays out even an empty text.
    bool same = font_ == font && laidBold_ == bold && laidRect_ == rect && laidText_ == text &&
                laidStyle_.fontSize == style.fontSize && laidStyle_.alignment == style.alignment &&
                laidStyle_.wrap == style.wrap && laidStyle_.lineSpacing == style.lineSpacing &&
                laidStyle_.autoSize == style.autoSize &&
                laidStyle_.minFontSize == style.minFontSize;
    if (same)
        return layout_;
    layoutText(*font, text, style, rect, layout_);
    // Each value compared above must be saved here, or one change would force a new layout on
    // every later call.
    laidText_ = text;
    laidStyle_ = style;
    laidRect_ = rect;
    laidBold_ = bold;
    font_ = font;
    ++layoutCount_;
    return layout_;
}

} // namespace td
