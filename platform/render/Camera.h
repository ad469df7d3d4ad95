#pragma once

#include "platform/core/Component.h"
#include "platform/core/Math.h"
#include "platform/core/Registry.h"

namespace td {

/// Draws the scene from its entity: it looks along the entity's forward (+z) with the entity's
/// +x to the right of the screen and +y up. Cameras draw in order of `depth`, lowest first.
class Camera : public Component {
public:
    /// Vertical field of view in degrees.
    float fieldOfView = 60;
    float nearClip = 0.1f;
    float farClip = 500;
    /// Fills the view before drawing when `useSky` is off; an opacity of 0 keeps what earlier
    /// cameras drew (an overlay camera).
    Color clearColor{0.19f, 0.30f, 0.47f, 1};
    /// Draws the scene's sky behind everything.
    bool useSky = true;
    /// Drawing order among cameras.
    float depth = 0;

    /// World-to-view matrix.
    Mat4 viewMatrix() const;
    /// Projection for a view of this width / height.
    Mat4 projectionMatrix(float aspect) const;
    /// Where a world point lands: x and y from 0 (left, bottom) to 1 (right, top) of the view,
    /// z the distance in front of the camera (negative behind it).
    Vec3 worldToViewportPoint(Vec3 world, float aspect) const;
    /// The first-drawn active camera tagged "MainCamera", else the first-drawn active camera;
    /// null when there is none.
    static Camera* main(World& world);

    void onEnable() override;
    void onDisable() override;
    static void reflect(TypeBuilder<Camera>& t);

private:
    friend class Renderer;
    template <class> friend class RenderList;
    int renderSlot_ = -1;
};

} // namespace td
