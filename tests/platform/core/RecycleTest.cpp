// Copies made after others were destroyed reuse those components: they must come out exactly
// as a first copy does, and once warm, copying and destroying must not touch the heap.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/Reflect.h"
#include "platform/core/World.h"

#if !defined(__SANITIZE_ADDRESS__)
// RoutineAllocTest.cpp defines the counting functions of this executable.
#define TD_ALLOC_COUNTER_USE_ONLY
#include "support/AllocCounter.h"
#endif

using namespace td;

namespace {

struct Keeper : Component {
    std::vector<int> list;
    std::string label;
    EntityRef target;
    std::vector<EntityRef> marks;
    // Not scene fields: a fresh component has them at their defaults.
    int hits = 0;
    std::vector<int> seen;
    int creates = 0;
    int starts = 0;

    void onCreate() override { ++creates; }
    void start() override { ++starts; }
    void update() override { ++hits; }

    static void reflect(TypeBuilder<Keeper>& t) {
        t.field("list", &Keeper::list)
            .field("label", &Keeper::label)
            .field("target", &Keeper::target)
            .field("marks", &Keeper::marks);
    }
};

struct Tally : Component {
    int n = 3;
    static void reflect(TypeBuilder<Tally>& t) { t.field("n", &Tally::n); }
};

/// An inactive template: "Gate" with a Keeper and a disabled Tally, and children "Tip" and
/// "Post" (which has a Keeper of its own).
Entity& makeTemplate(World& w) {
    Entity& root = w.createEntity("Gate with a name longer than the short-string buffer");
    root.setActive(false);
    Entity& tip = w.createEntity("Tip", &root);
    Entity& post = w.createEntity("Post holding its own keeper component", &root);
    auto& k = root.addComponent<Keeper>();
    k.list = {1, 2, 3};
    k.label = "a label that is long enough to live on the heap";
    k.target = &tip;
    k.marks = {EntityRef(&tip), EntityRef(&post)};
    root.addComponent<Tally>().setEnabled(false);
    post.addComponent<Keeper>().label = "post";
    return root;
}

} // namespace

TEST(Recycle, ACopyFromRecycledComponentsIsLikeTheFirstCopy) {
    World w;
    w.types().add<Keeper>("Keeper");
    w.types().add<Tally>("Tally");
    Entity& tmpl = makeTemplate(w);

    Entity& a = w.instantiate(tmpl);
    a.setActive(true);
    w.frame(1.0 / 60);
    auto* ka = a.getComponent<Keeper>();
    ASSERT_EQ(ka->starts, 1);
    // Play it: change scene fields and private state alike, then destroy it.
    ka->list.assign(40, 9);
    ka->label = "changed while the copy was played, and longer than before";
    ka->target = &a;
    ka->marks.clear();
    ka->seen.assign(100, 1);
    a.getComponent<Tally>()->n = 99;
    w.destroy(a);
    w.frame(1.0 / 60);

    Entity& b = w.instantiate(tmpl);
    auto* kb = b.getComponent<Keeper>();
    ASSERT_NE(kb, nullptr);
    EXPECT_EQ(kb->list, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(kb->label, "a label that is long enough to live on the heap");
    // References point into the new copy, never into the template or the old copy.
    EXPECT_EQ(kb->target.get(), b.find("Tip"));
    ASSERT_EQ(kb->marks.size(), 2u);
    EXPECT_EQ(kb->marks[1].get(), b.find("Post holding its own keeper component"));
    EXPECT_EQ(kb->hits, 0);
    EXPECT_TRUE(kb->seen.empty());
    EXPECT_EQ(kb->creates, 0);
    EXPECT_FALSE(kb->started());
    auto* tb = b.getComponent<Tally>();
    EXPECT_EQ(tb->n, 3);
    EXPECT_FALSE(tb->enabled());
    EXPECT_EQ(b.find("Post holding its own keeper component")->getComponent<Keeper>()->label,
              "post");
    EXPECT_EQ(b.name(), tmpl.name());

    // Its life starts over: created and started once more, updated from then on.
    b.setActive(true);
    EXPECT_EQ(kb->creates, 1);
    w.frame(1.0 / 60);
    w.frame(1.0 / 60);
    EXPECT_EQ(kb->starts, 1);
    EXPECT_EQ(kb->hits, 2);
    EXPECT_TRUE(tb->enabled() == false && tb->n == 3);
}

TEST(Recycle, CopyingAndDestroyingOnceWarmTakeNothingFromTheHeap) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer build replaces the allocator";
#else
    World w;
    w.types().add<Keeper>("Keeper");
    w.types().add<Tally>("Tally");
    Entity& tmpl = makeTemplate(w);
    // Children of different counts, so that recycled entities meet other shapes.
    Entity& wide = w.createEntity("Wide row of many posts", &tmpl);
    for (int i = 0; i < 12; ++i)
        w.createEntity("Post number " + std::to_string(i) + " of the wide row", &wide)
            .addComponent<Tally>();
    Entity& other = w.createEntity("Other template, a different shape");
    other.setActive(false);
    for (int i = 0; i < 5; ++i)
        w.createEntity("Leaf", &other).addComponent<Keeper>().list = {i, i, i};

    auto cycle = [&] {
        Entity& a = w.instantiate(tmpl, Vec3{1, 0, 0}, Quat{});
        a.setActive(true);
        Entity& b = w.instantiate(other);
        b.setActive(true);
        w.frame(1.0 / 60);
        w.destroy(a);
        w.destroy(b);
        w.frame(1.0 / 60);
    };
    for (int i = 0; i < 4; ++i)
        cycle();
    const size_t live = w.liveEntityCount();
    const long before = testsupport::allocations();
    for (int i = 0; i < 30; ++i)
        cycle();
    EXPECT_EQ(testsupport::allocations() - before, 0);
    EXPECT_EQ(w.liveEntityCount(), live);
#endif
}

TEST(Recycle, EachCopyTakesTheMemoryMadeForItsOwnOriginal) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer build replaces the allocator";
#else
    World w;
    w.types().add<Keeper>("Keeper");
    // Two originals of one type whose lists and strings are far apart in size.
    Entity& small = w.createEntity("Small");
    small.setActive(false);
    small.addComponent<Keeper>().list = {1};
    Entity& large = w.createEntity("Large");
    large.setActive(false);
    auto& big = large.addComponent<Keeper>();
    big.list.assign(64, 7);
    big.label.assign(100, 'x');
    // Copies go under a stage whose child list already has room for two.
    Entity& stage = w.createEntity("Stage");
    w.destroy(w.createEntity("Room", &stage));
    w.destroy(w.createEntity("Room", &stage));
    w.frame(1.0 / 60);
    // Memory made ready for one copy of each, standing side by side.
    Entity& heldSmall = w.holdCopy(small);
    Entity& heldLarge = w.holdCopy(large);
    w.releaseCopy(heldSmall);
    w.releaseCopy(heldLarge);
    // Whatever the order, neither copy takes the memory made for the other.
    for (int round = 0; round < 3; ++round) {
        const bool smallFirst = round != 1;
        const long before = testsupport::allocations();
        Entity& a = w.instantiate(smallFirst ? small : large, &stage);
        Entity& b = w.instantiate(smallFirst ? large : small, &stage);
        EXPECT_EQ(testsupport::allocations() - before, 0) << "round " << round;
        EXPECT_EQ((smallFirst ? b : a).getComponent<Keeper>()->list.size(), 64u);
        w.destroy(a);
        w.destroy(b);
        w.frame(1.0 / 60);
    }
#endif
}
