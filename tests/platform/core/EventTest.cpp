// Events raised while their own handlers subscribe and unsubscribe.
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/Event.h"

// Regression: a handler that subscribed more handlers while being raised grew the handler list
// under itself and went on running from freed memory (caught by the address sanitizer).
TEST(Event, HandlerThatSubscribesOthersWhileRaisedRunsOnSafely) {
    td::Event<int> ev;
    std::vector<int> seen;
    ev.add([&ev, &seen](int v) {
        for (int i = 0; i < 64; ++i)
            ev.add([&seen](int w) { seen.push_back(-w); });
        seen.push_back(v); // uses its own captures after the list grew
    });
    ev.raise(1);
    // Handlers added during a raise wait for the next one.
    EXPECT_EQ(seen, std::vector<int>{1});
    seen.clear();
    ev.raise(2);
    EXPECT_EQ(seen.size(), 1u + 64u); // the 64 added now wait again
    EXPECT_EQ(seen.front(), 2);
    EXPECT_EQ(ev.size(), 1u + 128u);
}

TEST(Event, HandlersRemovedDuringARaiseAreSkipped) {
    td::Event<> ev;
    int a = 0, b = 0;
    int idB = 0;
    int idA = ev.add([&] {
        ++a;
        ev.remove(idB);
    });
    idB = ev.add([&] { ++b; });
    ev.raise();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
    ev.remove(idA);
    ev.raise();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(ev.size(), 0u);
}
