#pragma once

#include "platform/core/Math.h"
#include "platform/core/Registry.h"

/// A glint: every `period` seconds its entity flashes up from nothing to its own scale and back
/// within `flash` seconds, giving a quarter turn about its own x axis as it does. Put it on a
/// small bright star on a coin or a gem. Neighbours flash out of step (the phase comes from where
/// the entity stands), and nothing is created or freed while it runs.
class Twinkle : public td::Component {
public:
    /// Seconds from one flash to the next.
    float period = 1.4f;
    /// Seconds one flash lasts.
    float flash = 0.3f;

    void start() override;
    void update() override;

    static void reflect(td::TypeBuilder<Twinkle>& t);

private:
    td::Vec3 scale_;
    td::Quat rest_;
    float clock_ = 0;
};
