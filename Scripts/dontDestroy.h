#pragma once

#include "platform/core/Registry.h"

/// Keeps its entity across scene loads, unless a second music entity exists when it is made.
class dontDestroy : public td::Component {
public:
    void onCreate() override;

    static void reflect(td::TypeBuilder<dontDestroy>&) {}
};
