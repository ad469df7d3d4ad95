#pragma once

#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Ref.h"
#include "platform/core/Registry.h"
#include "platform/render/LineRenderer.h"
#include "platform/render/MeshRenderer.h"
#include "platform/render/ParticleSystem.h"

/// Keeps the showcase scene moving: pulses a line's width, turns the sky, spins and bobs a few
/// entities, scrolls a texture, fires a particle burst now and then and pops entities in with a
/// scale tween. Its operations ("Burst", "SetSkySpeed", "CycleQuality") serve the showcase's
/// buttons and slider.
class ShowcaseDriver : public td::Component {
public:
    td::Ref<td::LineRenderer> line;
    float minWidth = 0.15f;
    float maxWidth = 0.45f;
    /// Seconds of one widen-and-narrow cycle of the line.
    float pulseSeconds = 1.5f;
    /// Sky rotation in degrees per second of game time.
    float skySpeed = 2;
    /// Entities turned about the vertical axis and bobbed up and down.
    std::vector<td::EntityRef> spinners;
    float spinSpeed = 90;
    float bobHeight = 0.15f;
    /// A renderer whose texture scrolls (a conveyor), in texture lengths per second.
    td::Ref<td::MeshRenderer> scroller;
    float scrollSpeed = 0.5f;
    /// An effect that bursts every `burstSeconds`.
    td::Ref<td::ParticleSystem> burster;
    float burstSeconds = 2.5f;
    int burstCount = 40;
    /// Entities that grow from nothing to their own scale when the scene starts, one after
    /// another.
    std::vector<td::EntityRef> popIn;
    float popSeconds = 0.6f;

    /// Fires the burst now.
    void burstNow();
    /// Sets the sky's turning speed in degrees per second.
    void setSkySpeed(float degreesPerSecond);
    /// Steps to the next quality level, wrapping around.
    void cycleQuality();

    void start() override;
    void update() override;
    static void reflect(td::TypeBuilder<ShowcaseDriver>& t);

private:
    std::vector<float> baseHeights_;
    float sinceBurst_ = 0;
    // The sky angle is summed, not taken from the clock, so a speed change never jumps it.
    float skyAngle_ = 0;
};
