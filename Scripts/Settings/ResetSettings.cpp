/*
 * Writes the defaults to the store before re-running the selectors, because their StartUp() is
 * what reads them back; a missing selector is reported and the rest still run.
 */
#include "Scripts/Settings/ResetSettings.h"

#include "Scripts/SceneRefs.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"

void ResetSettings::ResetSetting() {
    td::SettingsStore& store = world().store();
    store.setInt("SelectedFPS", 2);
    // An index into the quality names, so it needs at least four of them; with fewer,
    // Quality::StartUp() logs an error and uses the current level.
    store.setInt("SelectedQuality", 3);
    store.setFloat("sound", Sound::kDefaultSound);
    store.setFloat("music", Sound::kDefaultMusic);
    if (FPS* f = fpsScript.get())
        f->StartUp();
    else
        reportMissing(*this, "fpsScript");
    if (Quality* q = qualityScript.get())
        q->StartUp();
    else
        reportMissing(*this, "qualityScript");
    if (Sound* s = soundSettingsScript.get())
        s->StartUp();
    else
        reportMissing(*this, "soundSettingsScript");
}

void ResetSettings::reflect(td::TypeBuilder<ResetSettings>& t) {
    t.field("fpsScript", &ResetSettings::fpsScript)
        .field("qualityScript", &ResetSettings::qualityScript)
        .field("soundSettingsScript", &ResetSettings::soundSettingsScript)
        .method("ResetSetting", &ResetSettings::ResetSetting);
}
