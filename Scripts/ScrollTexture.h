#pragma once

#include "platform/core/Registry.h"
#include "platform/render/LineRenderer.h"

/// Pulses the width of the line on its entity: it widens from `minSize` toward `maxSize` over
/// `changeInterval` seconds, drops back to `minSize`, rests as long, and widens again.
class ScrollTexture : public td::Component {
public:
    /// The line on the same entity, looked up at start when not set.
    td::Ref<td::LineRenderer> lineRenderer;
    float minSize = 0.8f;
    float maxSize = 1;
    /// Length of each phase in seconds.
    float changeInterval = 2;
    /// Seconds into the current phase.
    float timer = 0;
    /// True during a widening phase.
    bool isIncreasing = true;

    void start() override;
    void update() override;

    static void reflect(td::TypeBuilder<ScrollTexture>& t);

private:
    void SetLineWidth(float newWidth);
};
