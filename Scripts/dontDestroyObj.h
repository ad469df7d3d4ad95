#pragma once

#include "platform/core/Registry.h"

/// Keeps its entity across scene loads, with no test: every load of its scene adds a copy.
class dontDestroyObj : public td::Component {
public:
    void onCreate() override;

    static void reflect(td::TypeBuilder<dontDestroyObj>&) {}
};
