#pragma once

#include "platform/core/Registry.h"

/// Removes its entity (and everything below it) with even odds when it starts, so a segment
/// differs from one use to the next.
class ActiveRandom : public td::Component {
public:
    void start() override;

    static void reflect(td::TypeBuilder<ActiveRandom>&) {}
};
