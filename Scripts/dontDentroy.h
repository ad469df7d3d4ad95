#pragma once

#include "platform/core/Registry.h"

/// Keeps its entity across scene loads (unless a second music entity exists when it is made),
/// and removes it as soon as a scene with a name outside its list is active.
class dontDentroy : public td::Component {
public:
    /// Scene names it lives in, compared exactly.
    static constexpr const char* kScenes[] = {"Start", "Selection", "1", "Hme"};

    void onCreate() override;
    void update() override;

    static void reflect(td::TypeBuilder<dontDentroy>&) {}
};
