#pragma once

#include "platform/core/Registry.h"
#include "platform/ui/Text.h"

/// The power shop: sells shields, health packs and diamonds (double-coins powers) for coins
/// ("coins1"), one per press, and keeps the owned counts in the store for the next run.
class ShoipPowers : public td::Component {
public:
    int precioShield = 50;
    int precioHealth = 60;
    int precioDiamond = 40;
    int playerShields = 0;
    int playerHealthPacks = 0;
    int playerDiamonds = 0;
    /// The shop's copy of the coin balance.
    int playerCoinsInInventory = 0;
    td::Ref<td::Text> shieldPriceText;
    td::Ref<td::Text> healthPriceText;
    td::Ref<td::Text> diamondPriceText;
    td::Ref<td::Text> barShield;
    td::Ref<td::Text> barHealth;
    td::Ref<td::Text> barDiamond;
    td::Ref<td::Text> coinText1;
    td::Ref<td::Text> coinText2;

    static constexpr td::Color kRed{1, 0, 0, 1};
    static constexpr td::Color kAmber{0.788f, 0.522f, 0, 1};

    void start() override;
    void onDestroy() override;

    /// Buys one shield.
    void ComprarShield();
    /// Buys one health pack.
    void ComprarHealthPack();
    /// Buys one diamond.
    void ComprarDiamond();
    /// Shows the owned counts and both balances, read afresh from the store.
    void UpdateUI();
    /// The shop's copy of the coin balance.
    int GetPlayerCoins() const { return playerCoinsInInventory; }

    static void reflect(td::TypeBuilder<ShoipPowers>& t);

private:
    struct Item {
        int ShoipPowers::*price;
        int ShoipPowers::*count;
        const char* key;
        td::Ref<td::Text> ShoipPowers::*priceText;
        const char* refused;
        const char* boughtPrefix;
        const char* boughtSuffix;
    };
    void buy(const Item& item);
};
