// The spinning and bobbing of coins and diamonds.
#include <cmath>

#include "GameWorld.h"
#include "Scripts/Spin.h"

using namespace gametest;

namespace {

using Spins = Fixture<GameWorld>;

/// The angle in degrees that `q` turns `from` away from itself, about `axis`.
float turnAbout(td::Quat q, td::Vec3 axis, td::Vec3 from) {
    td::Vec3 to = q * from;
    float c = td::dot(from, to);
    float s = td::dot(axis, td::cross(from, to));
    return std::atan2(s, c) * td::kRad2Deg;
}

} // namespace

TEST_F(Spins, TurnsAboutItsOwnAxisAndBobsAroundWhereItRests) {
    load(R"({"entities": [
      {"name": "Holder", "rotation": [0, 0, 90], "children": [
        {"name": "Coin", "position": [0, 2, 0], "components": [
          {"type": "Spin", "speed": 90, "bobHeight": 0.25, "bobSpeed": 1}]}]}]})");
    td::Entity& coin = at("Holder/Coin");
    frames(1); // starts: the resting place is taken here
    td::Quat before = coin.transform().localRotation();
    float low = 1e9f, high = -1e9f;
    for (int i = 0; i < 60; ++i) {
        frames(1);
        float y = coin.transform().localPosition().y;
        low = std::min(low, y);
        high = std::max(high, y);
        EXPECT_EQ(coin.transform().localPosition().x, 0);
    }
    // One second at 90 degrees a second, about its own up axis (turned on its side by the holder).
    td::Quat turned = before.inverse() * coin.transform().localRotation();
    EXPECT_NEAR(turnAbout(turned, {0, 1, 0}, {1, 0, 0}), 90, 1.0f);
    EXPECT_NEAR(high, 2.25f, 0.01f);
    EXPECT_NEAR(low, 1.75f, 0.01f);

    // Paused, it holds still.
    w.setTimeScale(0);
    td::Vec3 p = coin.transform().localPosition();
    td::Quat r = coin.transform().localRotation();
    frames(10);
    EXPECT_EQ(coin.transform().localPosition().y, p.y);
    EXPECT_EQ(coin.transform().localRotation(), r);
}

TEST_F(Spins, AWorldThatDrawsNothingStartsCoinsAndGlintsButLeavesThemStill) {
    w.setDrawsFrames(false);
    load(R"({"entities": [
      {"name": "Coin", "position": [0, 2, 0], "components": [
        {"type": "Spin", "speed": 90, "bobHeight": 0.25, "bobSpeed": 1}]},
      {"name": "Glint", "scale": [2, 2, 2], "components": [
        {"type": "Twinkle", "period": 0.5, "flash": 0.4}]}]})");
    td::Entity& coin = at("Coin");
    td::Entity& glint = at("Glint");
    const td::Quat turn = coin.transform().localRotation();
    frames(40);
    EXPECT_EQ(coin.transform().localRotation(), turn);
    EXPECT_EQ(coin.transform().localPosition().y, 2);
    // The start still ran: the glint waits hidden, as between flashes.
    EXPECT_LT(glint.transform().localScale().x, 0.01f);
}
