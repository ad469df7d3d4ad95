/*
 * Runs a two-phase timer and sets both ends of the line to the width it gives; start puts the line
 * at its narrowest before the first update.
 */
#include "Scripts/ScrollTexture.h"

#include "platform/core/Reflect.h"
#include "platform/core/World.h"

void ScrollTexture::start() {
    if (!lineRenderer)
        lineRenderer = getComponent<td::LineRenderer>();
    SetLineWidth(minSize);
}

void ScrollTexture::update() {
    timer += world().time().deltaTime;
    if (timer >= changeInterval) {
        timer = 0;
        isIncreasing = !isIncreasing;
    }
    // timer stays below changeInterval here, so the back-and-forth fold is a plain fraction.
    const float p = changeInterval > 0 ? timer / changeInterval : 0.0f;
    // With the defaults, a timer of 1 gives p 0.5 and width 0.9 while widening, and 0.8 while
    // resting. A changeInterval of 0 keeps p at 0, so the width stays at minSize.
    SetLineWidth(isIncreasing ? minSize + (maxSize - minSize) * td::clamp01(p) : minSize);
}

void ScrollTexture::SetLineWidth(float newWidth) {
    if (td::LineRenderer* l = lineRenderer.get())
        l->setWidth(newWidth, newWidth);
}

void ScrollTexture::reflect(td::TypeBuilder<ScrollTexture>& t) {
    t.field("lineRenderer", &ScrollTexture::lineRenderer)
        .field("minSize", &ScrollTexture::minSize)
        .field("maxSize", &ScrollTexture::maxSize)
        .field("changeInterval", &ScrollTexture::changeInterval)
        .field("timer", &ScrollTexture::timer)
        .field("isIncreasing", &ScrollTexture::isIncreasing);
}
