/*
 * Exposes Image's drawing settings and two setters by name through the type builder; the state
 * tint is left out, so these names reach only the base colour.
 */
#include "platform/ui/Image.h"

#include "platform/core/Reflect.h"

namespace td {

// The fill amount is stored unclamped by field and setter alike; visibleFill limits it when read.
void Image::reflect(TypeBuilder<Image>& t) {
    t.field("color", &Image::color)
        .field("sprite", &Image::sprite)
        .field("cornerRadius", &Image::cornerRadius)
        .field("fillMethod", &Image::fillMethod)
        .field("fillOrigin", &Image::fillOrigin)
        .field("fillAmount", &Image::fillAmount)
        .field("fillClockwise", &Image::fillClockwise)
        .field("preserveAspect", &Image::preserveAspect)
        .field("raycastTarget", &Image::raycastTarget)
        .field("outlineColor", &Image::outlineColor)
        .field("outlineWidth", &Image::outlineWidth)
        .field("shadowColor", &Image::shadowColor)
        .field("shadowOffset", &Image::shadowOffset)
        .field("shadowSoftness", &Image::shadowSoftness)
        .method("setFillAmount", &Image::setFillAmount)
        .method("setAlpha", &Image::setAlpha);
}

} // namespace td
