#pragma once

#include "Scripts/GenerateLevel.h"
#include "platform/core/Registry.h"

/// Inside every segment, near its beginning: the player entering it discards the segment just left.
class TriggerStart : public td::Component {
public:
    /// The segment pool, looked up at start.
    td::Ref<GenerateLevel> level;
    /// The entity that carries the `GenerateLevel`.
    td::EntityRef scriptObject;

    void start() override;
    void onTriggerEnter(td::Collider& other) override;

    static void reflect(td::TypeBuilder<TriggerStart>& t);

private:
    void findLevel();
};
