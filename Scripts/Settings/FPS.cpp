/*
 * Keeps an index into the list of caps and pushes it to the label, the settings store and the
 * platform state. StartUp loads the index and CambiarFPS steps it; both then refresh the label and
 * call SetFPS, which stores and applies the cap. FPSAnterior only animates the label and rewrites
 * its text from the callback.
 */
#include "Scripts/Settings/FPS.h"

#include <string>

#include "Scripts/GameText.h"
#include "Scripts/SceneRefs.h"
#include "Scripts/Settings/LabelSlide.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/ui/RectTransform.h"

namespace {
// Must equal the length of valoresFPS, as it bounds the index into it.
constexpr int kChoices = 5;
}

void FPS::start() {
    StartUp();
}

void FPS::StartUp() {
    originalPosition = {0, 0, 0};
    if (td::Text* label = fpsText.get())
        if (auto* rt = label->getComponent<td::RectTransform>())
            originalPosition = {rt->anchoredX(), rt->anchoredY(), 0};
    td::SettingsStore& store = world().store();
    // Set first, so a missing key and a rejected value both end on index 2, which is 60.
    fpsActualIndex = kDefaultIndex;
    if (store.hasKey(playerPrefKey)) {
        int stored = store.getInt(playerPrefKey, kDefaultIndex);
        // A stored index past the list (an old or edited store) would read past the caps.
        if (stored >= 0 && stored < kChoices)
            fpsActualIndex = stored;
        else
            world().log().error("FPS: stored \"SelectedFPS\" " + std::to_string(stored) +
                                " is not a frame-rate choice (0 to 4); using 2");
    }
    ActualizarTextoFPS();
    SetFPS();
}

void FPS::ActualizarTextoFPS() {
    td::Text* label = fpsText.get();
    if (!label) {
        reportMissing(*this, "fpsText");
        return;
    }
    label->setText(decimalText(valoresFPS[fpsActualIndex], "FPS: ").view());
}

void FPS::SetFPS() {
    td::SettingsStore& store = world().store();
    store.setInt(playerPrefKey, fpsActualIndex);
    store.flush();
    td::PlatformState& ps = world().platform();
    ps.vSyncCount = 0;
    ps.targetFrameRate = valoresFPS[fpsActualIndex];
}

void FPS::CambiarFPS(bool aumentar) {
    // Adding kChoices - 1 steps back without a negative remainder: 0 becomes 4 % 5 = 4, and
    // stepping up from 4 gives 5 % 5 = 0.
    fpsActualIndex =
        aumentar ? (fpsActualIndex + 1) % kChoices : (fpsActualIndex + kChoices - 1) % kChoices;
    ActualizarTextoFPS();
    SetFPS();
}

void FPS::FPSAnterior() {
    td::Text* label = fpsText.get();
    if (!label) {
        reportMissing(*this, "fpsText");
        return;
    }
    // The callback holds a Ref instead of this, and does nothing once that reads null.
    td::Ref<FPS> self = this;
    slideLabel(*label, originalPosition, kSlideDistance, kSlideSeconds, [self] {
        if (FPS* f = self.get())
            f->ActualizarTextoFPS();
    });
}

void FPS::reflect(td::TypeBuilder<FPS>& t) {
    t.field("fpsText", &FPS::fpsText)
        .field("fpsActualIndex", &FPS::fpsActualIndex)
        .field("originalPosition", &FPS::originalPosition)
        .method("StartUp", &FPS::StartUp)
        .method("CambiarFPS", &FPS::CambiarFPS)
        .method("FPSAnterior", &FPS::FPSAnterior);
}
