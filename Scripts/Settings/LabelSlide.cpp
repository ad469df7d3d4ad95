/*
 * Chains two tweens on the label's RectTransform, out and then back, and hands the caller's
 * callback to the second one.
 */
#include "Scripts/Settings/LabelSlide.h"

#include "platform/core/Entity.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/UiTweens.h"

void slideLabel(td::Text& label, td::Vec3 rest, float distance, float seconds,
                std::function<void()> done) {
    td::Entity& e = label.entity();
    auto* rt = e.getComponent<td::RectTransform>();
    // With nothing to slide, the callback still runs at once, so a caller that sets new text in it
    // is not left waiting.
    if (!rt) {
        if (done)
            done();
        return;
    }
    td::EntityRef handle = &e;
    auto back = [handle, rest, distance, seconds, done = std::move(done)] {
        // The label is looked up again because it may be destroyed during the first half; the
        // chain then ends and `done` never runs.
        td::Entity* le = handle.get();
        if (!le)
            return;
        auto* r = le->getComponent<td::RectTransform>();
        r->setAnchoredPosition({distance, rest.y});
        if (auto* g = le->getComponent<td::CanvasGroup>())
            td::tweenAlpha(*g, 1, seconds, td::Ease::Linear, {}, true);
        td::tweenAnchoredX(*r, rest.x, seconds, td::Ease::InQuad, done, true);
    };
    if (auto* g = e.getComponent<td::CanvasGroup>())
        td::tweenAlpha(*g, 0, seconds, td::Ease::Linear, {}, true);
    td::tweenAnchoredX(*rt, -distance, seconds, td::Ease::OutQuad, std::move(back), true);
}
