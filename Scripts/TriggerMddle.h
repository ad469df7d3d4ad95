#pragma once

#include "Scripts/GenerateLevel.h"
#include "platform/core/Registry.h"

/// Inside every segment, past its start: the player entering it places the next segment.
class TriggerMddle : public td::Component {
public:
    /// The segment pool, looked up at start.
    td::Ref<GenerateLevel> level;
    /// The entity that carries the `GenerateLevel`.
    td::EntityRef scriptObject;

    void start() override;
    void onTriggerEnter(td::Collider& other) override;

    static void reflect(td::TypeBuilder<TriggerMddle>& t);

private:
    void findLevel();
};
