#include <gtest/gtest.h>

#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "support/LifecycleRecorder.h"

using namespace td;

namespace {

using Recorder = testsupport::LifecycleRecorder;

std::vector<std::string> journal;

struct JournalRecorder : Recorder {
    JournalRecorder() { journal = &::journal; }
    static void reflect(TypeBuilder<JournalRecorder>& t) { t.field("id", &JournalRecorder::id); }
};

} // namespace

TEST(Lifecycle, AddToActiveEntityCreatesEnablesThenStartsBeforeFirstUpdate) {
    std::vector<std::string> j; // outlives the world, which still calls back while it closes
    World w;
    Entity& e = w.createEntity("A");
    auto& r = e.addComponent<Recorder>();
    r.journal = &j;
    r.id = "a";
    // created and enabled happened inside addComponent, before the journal was set
    w.frame(1.0 / 60);
    w.frame(1.0 / 60);
    EXPECT_EQ(j, (std::vector<std::string>{"a.start", "a.update", "a.late", "a.update", "a.late"}));
}

TEST(Lifecycle, SceneLoadCreatesEverythingBeforeAnyStart) {
    World w;
    w.types().add<JournalRecorder>("Rec");
    journal.clear();
    ASSERT_TRUE(w.loadSceneFromText(R"({"entities": [
        {"name": "A", "components": [{"type": "Rec", "id": "a"}],
         "children": [{"name": "B", "components": [{"type": "Rec", "id": "b"}]}]},
        {"name": "C", "active": false, "components": [{"type": "Rec", "id": "c"}]}
    ]})",
                                    "S"));
    EXPECT_EQ(journal, (std::vector<std::string>{"a.create", "a.enable", "b.create", "b.enable"}));
    journal.clear();
    w.frame(1.0 / 60);
    EXPECT_EQ(journal, (std::vector<std::string>{"a.start", "b.start", "a.update", "b.update",
                                                 "a.late", "b.late"}));
    // Activation of C: created and enabled at once, started in the next frame.
    journal.clear();
    w.find("A"); // no-op lookup
    Entity* c = nullptr;
    for (auto* r : w.roots())
        if (r->name() == "C")
            c = r;
    ASSERT_NE(c, nullptr);
    c->setActive(true);
    EXPECT_EQ(journal, (std::vector<std::string>{"c.create", "c.enable"}));
    c->setActive(false);
    c->setActive(true);
    journal.clear();
    w.frame(1.0 / 60);
    EXPECT_EQ(journal[0], "c.start");
    // Loading another scene disables and destroys the old one first.
    journal.clear();
    ASSERT_TRUE(w.loadSceneFromText(
        R"({"entities": [{"name": "D", "components": [{"type": "Rec", "id": "d"}]}]})", "T"));
    EXPECT_EQ(journal,
              (std::vector<std::string>{"a.disable", "b.disable", "a.destroy", "b.destroy",
                                        "c.disable", "c.destroy", "d.create", "d.enable"}));
}

namespace {

/// Records starts, fixed steps and the contacts a stand-in physics service delivers.
struct StepRecorder : Component {
    std::vector<std::string>* journal = nullptr;
    std::string id;
    void start() override { journal->push_back(id + ".start"); }
    void fixedUpdate() override { journal->push_back(id + ".fixed"); }
    void update() override { journal->push_back(id + ".update"); }
    void touch() { journal->push_back(id + ".contact"); }
    static void reflect(TypeBuilder<StepRecorder>&) {}
};

/// Delivers a "contact" to every listed active recorder at every physics step, and in its first
/// step activates `late`, as a contact callback that spawns something would.
struct FakeContacts : Service {
    std::vector<StepRecorder*> touched;
    Entity* late = nullptr;
    Phases phases() const override { return {Phase::DeliverContacts}; }
    void deliverContacts(World&) override {
        for (StepRecorder* r : touched)
            if (r->isActiveAndEnabled())
                r->touch();
        if (late && !late->activeSelf())
            late->setActive(true);
    }
};

} // namespace

TEST(Lifecycle, ALongFirstFrameStartsComponentsBeforeAnyFixedStepOrContactReachesThem) {
    std::vector<std::string> j;
    World w;
    auto& contacts = w.addService(std::make_unique<FakeContacts>());
    auto& a = w.createEntity("A").addComponent<StepRecorder>();
    a.journal = &j;
    a.id = "a";
    Entity& later = w.createEntity("B");
    later.setActive(false);
    auto& b = later.addComponent<StepRecorder>();
    b.journal = &j;
    b.id = "b";
    contacts.touched = {&a, &b};
    contacts.late = &later;
    // 0.05 s: two physics steps in the very first frame. B wakes up in the first step's
    // contacts and is started before the second step reaches it.
    w.frame(0.05);
    EXPECT_EQ(
        j, (std::vector<std::string>{"a.start", "a.fixed", "a.contact", "b.start", "a.fixed",
                                     "b.fixed", "a.contact", "b.contact", "a.update", "b.update"}));
}
