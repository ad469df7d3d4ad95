// The skin shop and the power shop: button states, currencies, purchases, refusals, their log
// lines and flushes, and the two shops sharing one coin balance.
#include <limits>
#include <memory>
#include <string>

#include "GameWorld.h"
#include "Scripts/ShoipPowers.h"
#include "Scripts/Shop.h"
#include "platform/ui/Button.h"

using namespace gametest;

namespace {

// Both shops sit on one entity and write to the same "Coins" and "Diamonds" labels. Mind the
// crossed numbering: the field coin1 is the diamond icon and goes with the balance "coins2", while
// coin2 is the coin icon and goes with "coins1".
constexpr const char* kShop = R"({"entities": [
  {"name": "Shop", "components": [
    {"type": "Shop", "skins": ["Skins/S0", "Skins/S1", "Skins/S2", "Skins/S3", "Skins/S4"],
     "coinText1": "Coins", "coinText2": "Diamonds", "buttonSkin": "Action",
     "buttonText": "Action/Label", "coin1": "Action/DiamondIcon", "coin2": "Action/CoinIcon"},
    {"type": "ShoipPowers", "shieldPriceText": "ShieldPrice", "healthPriceText": "HealthPrice",
     "diamondPriceText": "DiamondPrice", "barShield": "Shields", "barHealth": "HealthPacks",
     "barDiamond": "DoubleCoins", "coinText1": "Coins", "coinText2": "Diamonds"}]},
  {"name": "Skins", "children": [{"name": "S0"}, {"name": "S1"}, {"name": "S2"}, {"name": "S3"},
                                 {"name": "S4"}]},
  {"name": "Coins", "components": [{"type": "Text"}]},
  {"name": "Diamonds", "components": [{"type": "Text"}]},
  {"name": "Action", "components": [{"type": "Button"}], "children": [
    {"name": "Label", "components": [{"type": "Text"}]},
    {"name": "DiamondIcon"}, {"name": "CoinIcon"}]},
  {"name": "ShieldPrice", "components": [{"type": "Text", "text": "50"}]},
  {"name": "HealthPrice", "components": [{"type": "Text", "text": "60"}]},
  {"name": "DiamondPrice", "components": [{"type": "Text", "text": "40"}]},
  {"name": "Shields", "components": [{"type": "Text"}]},
  {"name": "HealthPacks", "components": [{"type": "Text"}]},
  {"name": "DoubleCoins", "components": [{"type": "Text"}]}
]})";

// The world owns the store, and the pointer kept here observes it. Balances and owned skins have
// to be written before open(), because the shops read them as they start.
class ShopWorld : public GameWorld {
public:
    td::MemoryStore* store = nullptr;
    ShopWorld() {
        auto s = std::make_unique<td::MemoryStore>();
        // The pointer is taken first, because s is null after the move below.
        store = s.get();
        w.setStore(std::move(s));
    }
    void open() {
        load(kShop, "Start");
        frames(1);
    }
    Shop& shop() { return get<Shop>("Shop"); }
    ShoipPowers& powers() { return get<ShoipPowers>("Shop"); }
    const td::Text& label() { return get<td::Text>("Action/Label"); }
    bool clickable() { return get<td::Button>("Action").interactable; }
    bool shown(const char* path) { return at(path).activeSelf(); }
    std::string text(const char* path) { return get<td::Text>(path).text; }
};

using SkinShop = Fixture<ShopWorld>;
using PowerShop = Fixture<ShopWorld>;

// Comparing channel by channel allows for float rounding and makes a failure name the channel that
// differs.
void expectColour(const td::Color& got, const td::Color& want) {
    EXPECT_FLOAT_EQ(got.r, want.r);
    EXPECT_FLOAT_EQ(got.g, want.g);
    EXPECT_FLOAT_EQ(got.b, want.b);
    EXPECT_FLOAT_EQ(got.a, want.a);
}

} // namespace

TEST_F(SkinShop, AnEmptyStoreShowsSkinZeroEquipped) {
    open();
    // The fallback of -1 shows that 0 was really written at start and is not just what a missing
    // key reads as.
    EXPECT_EQ(store->getInt("selectedSkin", -1), 0);
    EXPECT_EQ(label().text, "EQUIPPED");
    expectColour(label().color, Shop::kBlack);
    EXPECT_FALSE(clickable());
    EXPECT_TRUE(shown("Skins/S0"));
    for (const char* other : {"Skins/S1", "Skins/S2", "Skins/S3", "Skins/S4"})
        EXPECT_FALSE(shown(other)) << other;
    EXPECT_EQ(text("Coins"), "0");
    EXPECT_EQ(text("Diamonds"), "0");
    // The position in this list is the skin's index, so skin 2 costs 60 and skin 4 costs 3800.
    EXPECT_EQ(shop().costs(), (std::array<int, 5>{0, 100, 60, 2500, 3800}));
}

TEST_F(SkinShop, FourButtonStatesAndWhichBalancePays) {
    // The price picks the balance: 60 and 100 are paid from coins2, 2500 and 3800 from coins1. The
    // other balance must not help, so 5000 coins do not cover 100 diamonds when there are 99, and
    // 9999 diamonds do not cover 2500 coins when there are 2499. Having exactly the price is
    // enough.
    struct Case {
        const char* what;
        int skin;
        int coins1, coins2;
        bool owned;
        const char* label;
        td::Color colour;
        bool clickable;
        bool diamondIcon; // coin1, the icon beside a "coins2" price
    } cases[] = {
        {"equipped", 0, 0, 0, false, "EQUIPPED", Shop::kBlack, false, true},
        {"owned", 1, 0, 0, true, "EQUIP", Shop::kBlack, true, true},
        {"diamond price, covered", 2, 0, 60, false, "60", Shop::kAmber, true, true},
        {"diamond price, short", 1, 5000, 99, false, "100", Shop::kRed, false, true},
        {"coin price, one short", 3, 2499, 9999, false, "2500", Shop::kRed, false, false},
        {"coin price, exact", 3, 2500, 0, false, "2500", Shop::kAmber, true, false},
        {"dearest", 4, 3800, 0, false, "3800", Shop::kAmber, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new world for each row keeps balances and owned skins from leaking into the next one.
        ShopWorld m;
        m.store->setInt("coins1", c.coins1);
        m.store->setInt("coins2", c.coins2);
        if (c.owned)
            m.store->setInt("ownSkin" + std::to_string(c.skin), 1);
        m.open();
        m.shop().SetSkin(c.skin);
        EXPECT_EQ(m.label().text, c.label);
        expectColour(m.label().color, c.colour);
        EXPECT_EQ(m.clickable(), c.clickable);
        EXPECT_EQ(m.store->getInt("selectedSkin", -1), c.skin);
        EXPECT_TRUE(m.shown(("Skins/S" + std::to_string(c.skin)).c_str()));
        // The icons are set when a price is shown, so the equipped and the owned rows say nothing
        // about them and are left out.
        if (!c.owned && c.skin != 0) {
            EXPECT_EQ(m.shown("Action/DiamondIcon"), c.diamondIcon);
            EXPECT_EQ(m.shown("Action/CoinIcon"), !c.diamondIcon);
        }
    }
}

TEST_F(SkinShop, APriceOfExactly1500IsPaidInDiamonds) {
    store->setInt("coins1", 0);
    store->setInt("coins2", 1500);
    open();
    // No skin costs 1500, so the price is written on the button by hand. CheckValue takes the
    // amount from that label, which makes the text part of the shop's state and not just display.
    get<td::Text>("Action/Label").setText("1500");
    shop().CheckValue();
    EXPECT_TRUE(shown("Action/DiamondIcon"));
    EXPECT_FALSE(shown("Action/CoinIcon"));
    expectColour(label().color, Shop::kAmber);
    // The arguments are the price and then the skin. With coins1 at 0, the purchase can succeed
    // only by taking the 1500 from coins2.
    shop().BuySkin(1500, 4);
    EXPECT_EQ(store->getInt("coins2"), 0);
    EXPECT_EQ(store->getInt("coins1"), 0);
    EXPECT_EQ(store->getInt("ownSkin4"), 1);
}

TEST_F(SkinShop, BuyingForSixtyDiamondsThenEquipping) {
    store->setInt("coins2", 60);
    open();
    shop().SetSkin(2);
    const int flushes = store->flushCount();
    // InitialSkin is the action button's handler, and what it does depends on the selected skin:
    // the first press buys it, and the second, now that it is owned, equips it.
    shop().InitialSkin();
    EXPECT_EQ(store->getInt("coins2", -1), 0);
    EXPECT_EQ(store->getInt("ownSkin2"), 1);
    EXPECT_EQ(label().text, "EQUIP");
    EXPECT_TRUE(clickable()); // the next press equips
    EXPECT_EQ(text("Diamonds"), "0");
    EXPECT_EQ(store->getInt("equipedSkin"), 0); // buying alone equips nothing
    shop().InitialSkin();
    EXPECT_EQ(store->getInt("equipedSkin"), 2);
    EXPECT_EQ(label().text, "EQUIPPED");
    EXPECT_FALSE(clickable());
    EXPECT_EQ(store->flushCount(), flushes); // the skin shop never flushes
}

TEST_F(SkinShop, SkinZeroAfterEquippingAnotherIsFreeToTakeBack) {
    store->setInt("coins2", 100);
    open();
    shop().SetSkin(1);
    shop().InitialSkin();
    shop().InitialSkin();
    ASSERT_EQ(store->getInt("equipedSkin"), 1);
    // Skin 0 starts out equipped without ever being marked as owned. Once another skin is equipped
    // it counts as unowned, so it is offered at its price of 0, which the empty balance covers
    // (100 - 100 = 0).
    shop().SetSkin(0);
    EXPECT_EQ(label().text, "0");
    expectColour(label().color, Shop::kAmber);
    EXPECT_TRUE(clickable());
    // Buying for 0 still goes through the normal purchase, so ownSkin0 is written and the balance
    // stays as it was.
    shop().InitialSkin();
    EXPECT_EQ(store->getInt("ownSkin0"), 1);
    EXPECT_EQ(store->getInt("coins2"), 0);
    EXPECT_EQ(label().text, "EQUIP");
}

TEST_F(SkinShop, AnOwnedSkinLeavesTheCurrencyIconsAsThePricedOneSetThem) {
    store->setInt("ownSkin2", 1);
    open();
    // The coin price must come first to set the coin icon. Skin 2 has a diamond price, so the coin
    // icon still showing after it is selected proves that an owned skin leaves the icons alone.
    shop().SetSkin(3); // a coin price
    ASSERT_TRUE(shown("Action/CoinIcon"));
    shop().SetSkin(2);
    EXPECT_EQ(label().text, "EQUIP");
    EXPECT_TRUE(shown("Action/CoinIcon"));
    EXPECT_FALSE(shown("Action/DiamondIcon"));
}

TEST_F(SkinShop, AnEquippedSkinPastTheListShowsSkinZeroAndSaysSoOnce) {
    // 5 is one past the last skin and -1 one below the first; 99 is far outside.
    for (int stored : {5, -1, 99}) {
        SCOPED_TRACE(stored);
        ShopWorld m;
        m.store->setInt("equipedSkin", stored);
        td::LogCapture log(m.w.log());
        m.open();
        // Selecting skins makes the shop look at the equipped index again, which must not log the
        // error a second time. On return to skin 0 the label has to read "EQUIPPED", so the bad
        // index counts as 0 there too.
        m.shop().SetSkin(1);
        m.shop().SetSkin(0);
        EXPECT_TRUE(m.shown("Skins/S0"));
        EXPECT_EQ(m.label().text, "EQUIPPED");
        EXPECT_EQ(m.store->getInt("selectedSkin", -1), 0);
        EXPECT_EQ(log.count("Shop: stored \"equipedSkin\" " + std::to_string(stored) +
                            " is not a skin (0 to 4); showing skin 0"),
                  1);
    }
}

TEST_F(PowerShop, AnEmptyStoreRefusesEveryPurchase) {
    open();
    // Taken after open(), so flushes made while starting do not count against the refusals.
    const int flushes = store->flushCount();
    td::LogCapture log(w.log());
    powers().ComprarShield();
    powers().ComprarHealthPack();
    powers().ComprarDiamond();
    EXPECT_EQ(log.count("No tienes suficientes monedas para comprar el escudo."), 1);
    EXPECT_EQ(log.count("No tienes suficientes monedas para comprar el paquete de salud."), 1);
    EXPECT_EQ(log.count("No tienes suficientes monedas para comprar el diamante."), 1);
    for (const char* price : {"ShieldPrice", "HealthPrice", "DiamondPrice"})
        expectColour(get<td::Text>(price).color, ShoipPowers::kRed);
    for (const char* count : {"Shields", "HealthPacks", "DoubleCoins", "Coins"})
        EXPECT_EQ(text(count), "0") << count;
    EXPECT_EQ(store->flushCount(), flushes);
    // A refusal must leave the store untouched, so even the key for the count is not created.
    EXPECT_FALSE(store->hasKey("shields"));
}

TEST_F(PowerShop, EachItemCostsItsPriceAndFlushesOnSuccess) {
    // The member pointers let one loop put all three purchases through the same checks, with only
    // the price, the key, the labels and the log line changing.
    struct Case {
        void (ShoipPowers::*buy)();
        int price;
        const char* key;
        const char* label;
        const char* priceLabel;
        const char* line;
    } cases[] = {
        {&ShoipPowers::ComprarShield, 50, "shields", "Shields", "ShieldPrice",
         "Escudo comprado. Ahora tienes 1 escudos."},
        {&ShoipPowers::ComprarHealthPack, 60, "healthPacks", "HealthPacks", "HealthPrice",
         "Paquete de salud comprado. Ahora tienes 1 paquetes de salud."},
        {&ShoipPowers::ComprarDiamond, 40, "diamonds", "DoubleCoins", "DiamondPrice",
         "Diamante comprado. Ahora tienes 1 diamantes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ShopWorld m;
        m.store->setInt("coins1", c.price); // exactly the price buys it
        m.open();
        const int flushes = m.store->flushCount();
        td::LogCapture log(m.w.log());
        (m.powers().*c.buy)();
        EXPECT_EQ(m.store->getInt(c.key), 1);
        EXPECT_EQ(m.store->getInt("coins1", -1), 0);
        EXPECT_EQ(m.store->flushCount(), flushes + 1);
        EXPECT_FALSE(m.store->dirty());
        EXPECT_EQ(log.count(c.line), 1);
        EXPECT_EQ(m.text(c.label), "1");
        EXPECT_EQ(m.text("Coins"), "0");
        // The price is amber although the balance is now 0: the colour shows how the last purchase
        // went, not whether another is affordable. The refused second attempt turns it red.
        expectColour(m.get<td::Text>(c.priceLabel).color, ShoipPowers::kAmber);
        (m.powers().*c.buy)(); // now short
        // The second attempt is refused, so neither the count nor the number of flushes may move.
        EXPECT_EQ(m.store->getInt(c.key), 1);
        EXPECT_EQ(m.store->flushCount(), flushes + 1);
        expectColour(m.get<td::Text>(c.priceLabel).color, ShoipPowers::kRed);
    }
}

TEST_F(PowerShop, CountsAndBalancesStopAtTheLimitsOfAStoredNumber) {
    constexpr int kMax = std::numeric_limits<int>::max();
    store->setInt("coins1", 1000);
    store->setInt("shields", kMax);
    open();
    // One more shield would overflow the count, so it has to stay at the largest int instead of
    // turning negative.
    powers().ComprarShield();
    EXPECT_EQ(store->getInt("shields"), kMax);
    EXPECT_EQ(text("Shields"), std::to_string(kMax));

    // A price from scene data below zero pays the player; it must not wrap the balance.
    powers().precioHealth = -2147483647 - 1;
    powers().ComprarHealthPack();
    EXPECT_EQ(store->getInt("coins1"), kMax);

    store->setInt("coins2", 5);
    // A price this low falls on the diamond side of the 1500 limit, so coins2 is the balance paid:
    // 5 + 2147483648 is past the largest int and is held at kMax.
    shop().BuySkin(-2147483647 - 1, 2);
    EXPECT_EQ(store->getInt("coins2"), kMax);
}

TEST_F(PowerShop, CountsStartFromTheStoreAndLeavingWritesCoins) {
    store->setInt("coins1", 130);
    store->setInt("shields", 2);
    store->setInt("coins2", 7);
    open();
    EXPECT_EQ(text("Shields"), "2");
    EXPECT_EQ(text("Diamonds"), "7");
    powers().ComprarShield();
    EXPECT_EQ(store->getInt("shields"), 3);
    powers().ComprarHealthPack();
    // 130 - 50 for the shield and - 60 for the health pack leaves 20.
    EXPECT_EQ(store->getInt("coins1"), 20);
    EXPECT_EQ(powers().GetPlayerCoins(), 20);
    // The working balance is "coins1"; the separate key "coins" must not exist until the scene is
    // left.
    EXPECT_FALSE(store->hasKey("coins"));
    int flushes = store->flushCount();
    // Loading another scene ends the shop's life, and that is when it writes the balance to
    // "coins" and flushes.
    w.loadSceneFromText(R"({"entities": []})", "1", 1);
    EXPECT_EQ(store->getInt("coins", -1), 20);
    EXPECT_GT(store->flushCount(), flushes);
    EXPECT_FALSE(store->dirty()); // flushed after the write
}

TEST_F(PowerShop, ASkinBoughtFirstLeavesNoStaleBalanceToWriteBack) {
    store->setInt("coins1", 2600);
    open();
    shop().SetSkin(3);
    // Skin 3 costs 2500, above the diamond range, so both shops are now drawing on coins1: 2600 -
    // 2500 = 100.
    shop().InitialSkin(); // 2500 coins, paid from the store
    ASSERT_EQ(store->getInt("coins1"), 100);
    // The power shop started when the balance was 2600. It has to read the store again before
    // paying, because working from the starting amount would write back 2600 - 50 and undo the
    // skin's cost.
    powers().ComprarShield();
    EXPECT_EQ(store->getInt("coins1"), 50); // not 2550: no coins from nowhere
    EXPECT_EQ(store->getInt("shields"), 1);
    powers().ComprarHealthPack(); // 60 > 50
    EXPECT_EQ(store->getInt("coins1"), 50);
    EXPECT_EQ(store->getInt("healthPacks"), 0);
}
