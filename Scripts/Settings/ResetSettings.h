#pragma once

#include "Scripts/Settings/FPS.h"
#include "Scripts/Settings/Quality.h"
#include "Scripts/Settings/Sound.h"
#include "platform/core/Registry.h"

/// The settings window's reset button: stores the default frame rate, quality and volumes and
/// has the three selectors apply them at once.
class ResetSettings : public td::Component {
public:
    td::Ref<FPS> fpsScript;
    td::Ref<Quality> qualityScript;
    td::Ref<Sound> soundSettingsScript;

    /// Writes the four defaults, then re-runs the frame-rate, quality and sound start-ups.
    void ResetSetting();

    static void reflect(td::TypeBuilder<ResetSettings>& t);
};
