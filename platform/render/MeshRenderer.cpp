/*
 * Keeps a mesh renderer listed with the world's Renderer service while it is enabled, or does
 * nothing if the world has none, and lets reflection reach the private material as "material".
 */
#include "platform/render/MeshRenderer.h"

#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/render/Renderer.h"

namespace td {

void MeshRenderer::onEnable() {
    if (Renderer* r = world().service<Renderer>())
        r->add(*this);
}

void MeshRenderer::onDisable() {
    if (Renderer* r = world().service<Renderer>())
        r->remove(*this);
}

void MeshRenderer::reflect(TypeBuilder<MeshRenderer>& t) {
    t.field("mesh", &MeshRenderer::mesh)
        .field("material", &MeshRenderer::material_)
        .field("castShadows", &MeshRenderer::castShadows)
        .field("receiveShadows", &MeshRenderer::receiveShadows);
}

} // namespace td
