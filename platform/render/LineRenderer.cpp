/*
 * Registers a line with the world's Renderer service while it is enabled, if the world has one,
 * and exposes its settings to reflection.
 */
#include "platform/render/LineRenderer.h"

#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/render/Renderer.h"

namespace td {

void LineRenderer::setPosition(int index, Vec3 p) {
    // Negative indices are ignored too, and the list never grows here: with 3 points, index 3
    // changes nothing, so `positions` must be sized first.
    if (index >= 0 && index < positionCount())
        positions[static_cast<size_t>(index)] = p;
}

void LineRenderer::onEnable() {
    if (Renderer* r = world().service<Renderer>())
        r->add(*this);
}

void LineRenderer::onDisable() {
    if (Renderer* r = world().service<Renderer>())
        r->remove(*this);
}

void LineRenderer::reflect(TypeBuilder<LineRenderer>& t) {
    t.field("positions", &LineRenderer::positions)
        .field("useWorldSpace", &LineRenderer::useWorldSpace)
        .field("startWidth", &LineRenderer::startWidth)
        .field("endWidth", &LineRenderer::endWidth)
        .field("startColor", &LineRenderer::startColor)
        .field("endColor", &LineRenderer::endColor)
        .field("loop", &LineRenderer::loop)
        .field("softEdges", &LineRenderer::softEdges);
}

} // namespace td
