#pragma once

#include "platform/core/ColorTarget.h"
#include "platform/core/Component.h"
#include "platform/core/Registry.h"
#include "platform/render/Material.h"
#include "platform/render/Meshes.h"

namespace td {

/// Draws one built-in mesh at its entity's transform with its own material. Models made of
/// several parts are child entities, each with a MeshRenderer.
class MeshRenderer : public Component, public ColorTarget {
public:
    MeshKind mesh = MeshKind::Box;
    bool castShadows = true;
    bool receiveShadows = true;

    /// This renderer's own material; changes affect only this renderer.
    Material& material() { return material_; }
    const Material& material() const { return material_; }

    Color targetColor() const override { return material_.color; }
    void setTargetColor(Color c) override { material_.color = c; }

    void onEnable() override;
    void onDisable() override;
    static void reflect(TypeBuilder<MeshRenderer>& t);

private:
    friend class Renderer;
    template <class> friend class RenderList;
    int renderSlot_ = -1;
    Material material_;
};

} // namespace td
