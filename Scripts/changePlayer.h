#pragma once

#include <vector>

#include "platform/core/Registry.h"

/// Leaves only the equipped skin's character active when the run scene is loaded.
class changePlayer : public td::Component {
public:
    /// The character entities, indexed by skin index.
    std::vector<td::EntityRef> player;

    void onCreate() override;

    static void reflect(td::TypeBuilder<changePlayer>& t);
};
