#pragma once

#include "platform/core/Registry.h"
#include "platform/render/MeshRenderer.h"

/// Scrolls the surface texture of its entity's own material along v, at `scrollSpeed`
/// texture lengths per second of game clock (a conveyor, water, lava).
class MoveTextures : public td::Component {
public:
    /// Texture offset per second.
    float scrollSpeed = 0.1f;
    /// The renderer of the same entity, looked up at start.
    td::Ref<td::MeshRenderer> rend;

    void start() override;
    void update() override;

    static void reflect(td::TypeBuilder<MoveTextures>& t);
};
