/*
 * Keeps one index, `calidadActualIndex`, in step with the label, the settings store and the
 * platform's quality level. StartUp() takes the index from the store or from the level in use, and
 * CambiarCalidad() steps it; both then refresh the label and call SetCalidad() to write it out.
 * CalidadAnterior() leaves the index alone and only animates the label.
 */
#include "Scripts/Settings/Quality.h"

#include <algorithm>
#include <string>

#include "Scripts/SceneRefs.h"
#include "Scripts/Settings/FPS.h"
#include "Scripts/Settings/LabelSlide.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/ui/RectTransform.h"

void Quality::start() {
    StartUp();
}

int Quality::levelCount() const {
    return static_cast<int>(world().platform().qualityNames.size());
}

void Quality::StartUp() {
    originalPosition = {0, 0, 0};
    if (td::Text* label = calidadText.get())
        if (auto* rt = label->getComponent<td::RectTransform>())
            originalPosition = {rt->anchoredX(), rt->anchoredY(), 0};
    td::SettingsStore& store = world().store();
    const int n = levelCount();
    // The inner max keeps the upper bound at 0 when the list is empty, since std::clamp needs low
    // <= high. With 4 names, a level of 7 becomes 3.
    const int current = std::clamp(world().platform().qualityLevel, 0, std::max(n - 1, 0));
    calidadActualIndex = current;
    if (store.hasKey(playerPrefKey)) {
        int stored = store.getInt(playerPrefKey, current);
        // A stored level past the list (an old or edited store) has no name and no preset.
        if (stored >= 0 && stored < n)
            calidadActualIndex = stored;
        else
            world().log().error("Quality: stored \"SelectedQuality\" " + std::to_string(stored) +
                                " is not a quality level (0 to " + std::to_string(n - 1) +
                                "); using " + std::to_string(current));
    }
    ActualizarTextoCalidad();
    // Runs even when nothing was stored, so the key exists after the first start.
    SetCalidad();
}

void Quality::ActualizarTextoCalidad() {
    td::Text* label = calidadText.get();
    if (!label) {
        reportMissing(*this, "calidadText");
        return;
    }
    const auto& names = world().platform().qualityNames;
    // With an empty list even index 0 has no name, and the label keeps its text.
    if (calidadActualIndex < 0 || calidadActualIndex >= static_cast<int>(names.size()))
        return;
    // Built only on a change of level, never in a steady frame.
    label->setText(std::string("Calidad: ") + names[static_cast<size_t>(calidadActualIndex)]);
}

void Quality::SetCalidad() {
    td::SettingsStore& store = world().store();
    store.setInt(playerPrefKey, calidadActualIndex);
    store.flush();
    // The renderer reads the level before it draws the next frame and rebuilds what it needs.
    world().platform().qualityLevel = calidadActualIndex;
}

void Quality::CambiarCalidad(bool aumentar) {
    const int n = levelCount();
    // An empty list would make the remainder below divide by zero.
    if (n <= 0)
        return;
    // Adding n before the remainder keeps the step down from going negative: with 4 levels, 0 goes
    // to (0 + 3) % 4 = 3, and 3 goes up to 0.
    calidadActualIndex = aumentar ? (calidadActualIndex + 1) % n : (calidadActualIndex + n - 1) % n;
    ActualizarTextoCalidad();
    SetCalidad();
}

void Quality::CalidadAnterior() {
    td::Text* label = calidadText.get();
    if (!label) {
        reportMissing(*this, "calidadText");
        return;
    }
    // The slide may finish after this component is gone, so the callback holds a reference it can
    // test.
    td::Ref<Quality> self = this;
    slideLabel(*label, originalPosition, FPS::kSlideDistance, FPS::kSlideSeconds, [self] {
        if (Quality* q = self.get())
            q->ActualizarTextoCalidad();
    });
}

void Quality::reflect(td::TypeBuilder<Quality>& t) {
    t.field("calidadText", &Quality::calidadText)
        .field("calidadActualIndex", &Quality::calidadActualIndex)
        .field("originalPosition", &Quality::originalPosition)
        .method("StartUp", &Quality::StartUp)
        .method("CambiarCalidad", &Quality::CambiarCalidad)
        .method("CalidadAnterior", &Quality::CalidadAnterior);
}
