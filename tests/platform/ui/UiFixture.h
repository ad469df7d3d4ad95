#pragma once
// A world with the interface service and its component types, plus a component that records
// the operations buttons and sliders call on it.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/World.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/Module.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiSystem.h"
#include "support/Headless.h"

namespace uitest {

/// Records every call made on it by name.
struct Probe : td::Component {
    std::vector<std::string> calls;
    void hit() { calls.push_back("hit"); }
    void open(int i) { calls.push_back("open " + std::to_string(i)); }
    void level(float f) { calls.push_back("level " + std::to_string(f)); }
    void flag(bool b) { calls.push_back(b ? "flag true" : "flag false"); }
    void say(const std::string& s) { calls.push_back("say " + s); }
    static void reflect(td::TypeBuilder<Probe>& t) {
        t.method("Hit", &Probe::hit)
            .method("Open", &Probe::open)
            .method("Level", &Probe::level)
            .method("Flag", &Probe::flag)
            .method("Say", &Probe::say);
    }
};

inline void registerUiTypes(td::TypeRegistry& r) {
    td::ui::registerTypes(r);
    r.add<Probe>("Probe");
}

class UiTest : public ::testing::Test {
protected:
    UiTest() {
        w.log().setEchoToStderr(false);
        td::ui::install(w, testsupport::headlessOptions());
        registerUiTypes(w.types());
        ui = w.service<td::UiSystem>();
        canvas = &w.createEntity("Canvas");
        canvas->addComponent<td::Canvas>();
        canvas->addComponent<td::RectTransform>();
    }

    void setScreen(int width, int height) {
        w.platform().screenWidth = width;
        w.platform().screenHeight = height;
    }

    /// An element under `parent` (the canvas by default) centred on `pos` (canvas units from
    /// the canvas's bottom-left corner) with the given size.
    td::Entity& element(const std::string& name, td::Vec2 pos, td::Vec2 size,
                        td::Entity* parent = nullptr) {
        td::Entity& e = w.createEntity(name, parent ? parent : canvas);
        auto& rt = e.addComponent<td::RectTransform>();
        rt.anchorMin = rt.anchorMax = {0, 0};
        rt.anchoredPosition = pos;
        rt.sizeDelta = size;
        return e;
    }

    /// A button with an image, calling Probe.Hit on `probe` when clicked.
    td::Button& button(const std::string& name, td::Vec2 pos, td::Vec2 size = {200, 100},
                       td::Entity* parent = nullptr) {
        td::Entity& e = element(name, pos, size, parent);
        e.addComponent<td::Image>();
        auto& b = e.addComponent<td::Button>();
        b.onClick.push_back({&probeEntity(), "Probe", "Hit", td::Value{}});
        return b;
    }

    td::Entity& probeEntity() {
        if (!probe_) {
            probe_ = &w.createEntity("ProbeHolder");
            probe_->addComponent<Probe>();
        }
        return *probe_;
    }
    Probe& probe() { return *probeEntity().getComponent<Probe>(); }

    /// Screen pixels of a canvas point (at the reference resolution the scale is 1).
    td::Vec2 px(td::Entity& e) {
        td::UiRect r = e.getComponent<td::RectTransform>()->screenRect();
        return r.center();
    }

    void frame() { w.frame(1.0 / 60); }

    td::World w;
    td::UiSystem* ui = nullptr;
    td::Entity* canvas = nullptr;

private:
    td::Entity* probe_ = nullptr;
};

} // namespace uitest
