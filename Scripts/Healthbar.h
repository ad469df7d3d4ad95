#pragma once

#include <vector>

#include "Scripts/Health.h"
#include "platform/core/Registry.h"
#include "platform/ui/Image.h"

/// Shows the equipped character's health as the fill of two images (10 points fill a bar).
class Healthbar : public td::Component {
public:
    /// The health shown; replaced at start by the equipped skin's.
    td::Ref<Health> playerHealth;
    /// Shows the health at start.
    td::Ref<td::Image> totalhealthbar;
    /// Shows the current health.
    td::Ref<td::Image> currenthealBar;
    /// The character entities of all skins, indexed by skin index.
    std::vector<td::EntityRef> player;

    void start() override;
    void update() override;

    static void reflect(td::TypeBuilder<Healthbar>& t);
};
