#pragma once

#include "Scripts/AudioMusic.h"
#include "platform/core/Registry.h"

/// Makes sure exactly one music entity exists: the first one finds none and makes it from its
/// template (tagged "GameMusic", kept across scene loads); later ones find it and leave it be.
class ManagerMusic : public td::Component {
public:
    td::TemplateRef persistentObjectPrefab;
    td::EntityRef persistentObjectInstance;
    td::Ref<AudioMusic> audioMusicInstance;

    void onCreate() override;

    static void reflect(td::TypeBuilder<ManagerMusic>& t);
};
