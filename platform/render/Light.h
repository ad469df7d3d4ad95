#pragma once

#include "platform/core/Component.h"
#include "platform/core/Math.h"
#include "platform/core/Registry.h"

namespace td {

/// A directional light (the sun): it shines along its entity's forward (+z). The brightest
/// active light casts the shadows and places the sun in the sky; up to three more add fill.
class Light : public Component {
public:
    Color color{1.0f, 0.96f, 0.88f, 1};
    float intensity = 1;
    /// Casts shadows when it is the main light (and the quality level has shadows).
    bool shadows = true;

    /// The direction the light travels in world space.
    Vec3 direction() const;

    void onEnable() override;
    void onDisable() override;
    static void reflect(TypeBuilder<Light>& t);

private:
    friend class Renderer;
    template <class> friend class RenderList;
    int renderSlot_ = -1;
};

} // namespace td
