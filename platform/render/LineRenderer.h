#pragma once

#include <vector>

#include "platform/core/ColorTarget.h"
#include "platform/core/Component.h"
#include "platform/core/Math.h"
#include "platform/core/Registry.h"

namespace td {

/// A line through a list of points, drawn as a flat ribbon that always faces the camera. Its
/// width and colour blend from the start to the end. Lines are unlit (they glow) but fogged.
class LineRenderer : public Component, public ColorTarget {
public:
    /// The points, in world space or (with `useWorldSpace` off) in the entity's space.
    std::vector<Vec3> positions;
    bool useWorldSpace = true;
    float startWidth = 0.1f;
    float endWidth = 0.1f;
    Color startColor = Color::white();
    Color endColor = Color::white();
    /// Joins the last point back to the first.
    bool loop = false;
    /// Fades the ribbon toward its edges, which reads as a glowing beam.
    bool softEdges = true;

    int positionCount() const { return static_cast<int>(positions.size()); }
    /// Sets one point; indices past the end are ignored.
    void setPosition(int index, Vec3 p);
    /// Sets both widths.
    void setWidth(float start, float end) {
        startWidth = start;
        endWidth = end;
    }

    Color targetColor() const override { return startColor; }
    void setTargetColor(Color c) override { startColor = endColor = c; }

    void onEnable() override;
    void onDisable() override;
    static void reflect(TypeBuilder<LineRenderer>& t);

private:
    friend class Renderer;
    template <class> friend class RenderList;
    int renderSlot_ = -1;
};

} // namespace td
