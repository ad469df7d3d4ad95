#pragma once
// A component that writes each lifecycle call it receives, in order, into a journal, as
// "<id>.<call>" ("a.create", "a.start", ...).
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/core/Registry.h"

namespace testsupport {

struct LifecycleRecorder : td::Component {
    std::vector<std::string>* journal = nullptr;
    std::string id;
    void log(const char* what) {
        if (journal)
            journal->push_back(id + "." + what);
    }
    void onCreate() override { log("create"); }
    void onEnable() override { log("enable"); }
    void onDisable() override { log("disable"); }
    void start() override { log("start"); }
    void update() override { log("update"); }
    void lateUpdate() override { log("late"); }
    void onDestroy() override { log("destroy"); }
    static void reflect(td::TypeBuilder<LifecycleRecorder>& t) {
        t.field("id", &LifecycleRecorder::id);
    }
};

} // namespace testsupport
