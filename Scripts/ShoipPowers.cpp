/*
 * Sells three powers through one routine, buy(), which is driven by an Item record: member
 * pointers select the price, count and price label, and the rest gives the store key and messages.
 * The coin balance is read from the store at each purchase, and UpdateUI() also shows what the
 * store holds rather than the members. The owned counts work differently: start() loads them and
 * buy() increments the member, so start() has to run before the first purchase.
 */
#include "Scripts/ShoipPowers.h"

#include <string>

#include "Scripts/Counts.h"
#include "Scripts/GameText.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"

void ShoipPowers::start() {
    td::SettingsStore& store = world().store();
    // A missing key leaves the member at the value it already has instead of setting it to zero.
    if (store.hasKey("coins1"))
        playerCoinsInInventory = store.getInt("coins1", 0);
    if (store.hasKey("shields"))
        playerShields = store.getInt("shields", 0);
    if (store.hasKey("healthPacks"))
        playerHealthPacks = store.getInt("healthPacks", 0);
    if (store.hasKey("diamonds"))
        playerDiamonds = store.getInt("diamonds", 0);
    UpdateUI();
}

void ShoipPowers::UpdateUI() {
    td::SettingsStore& store = world().store();
    auto show = [&](const td::Ref<td::Text>& label, const char* key) {
        // The temporary text lives until the end of this statement, so its view stays valid for
        // the call. An unassigned label is skipped, and a missing key shows 0.
        if (td::Text* t = label.get())
            t->setText(decimalText(store.getInt(key, 0)).view());
    };
    show(barShield, "shields");
    show(barHealth, "healthPacks");
    show(barDiamond, "diamonds");
    show(coinText1, "coins1");
    show(coinText2, "coins2");
}

void ShoipPowers::buy(const Item& item) {
    td::SettingsStore& store = world().store();
    // The skin shop pays from the stored balance directly; a copy taken at start would write
    // a stale, larger balance back here.
    playerCoinsInInventory = store.getInt("coins1", 0);
    td::Text* priceLabel = (this->*item.priceText).get();
    // The member pointers are applied to this instance, so one shared Item works for any shop
    // object.
    const int price = this->*item.price;
    // A balance equal to the price is enough: with a price of 50, 50 coins buy and leave 0, while
    // 49 are refused.
    if (playerCoinsInInventory < price) {
        if (priceLabel)
            priceLabel->setColor(kRed);
        world().log().info(item.refused);
    } else {
        if (priceLabel)
            priceLabel->setColor(kAmber);
        // A reference, so the increment lands in the member that the Item selects.
        int& count = this->*item.count;
        count = saturatingAdd(count, 1);
        playerCoinsInInventory = saturatingSub(playerCoinsInInventory, price);
        // The new count and the reduced balance are both set before the single flush, so they are
        // written out together.
        store.setInt(item.key, count);
        store.setInt("coins1", playerCoinsInInventory);
        store.flush();
        world().log().info(std::string(item.boughtPrefix) + std::to_string(count) +
                           item.boughtSuffix);
    }
    // Also runs after a refusal, so the labels show the balance that was just compared.
    UpdateUI();
}

void ShoipPowers::ComprarShield() {
    // Built once, on the first call, and shared by all instances; it holds only member pointers
    // and string literals, never an instance's values.
    static const Item item{&ShoipPowers::precioShield,
                           &ShoipPowers::playerShields,
                           "shields",
                           &ShoipPowers::shieldPriceText,
                           "No tienes suficientes monedas para comprar el escudo.",
                           "Escudo comprado. Ahora tienes ",
                           " escudos."};
    buy(item);
}

void ShoipPowers::ComprarHealthPack() {
    // The key must match the one start() and UpdateUI() read, or the purchase would neither show
    // nor load again.
    static const Item item{&ShoipPowers::precioHealth,
                           &ShoipPowers::playerHealthPacks,
                           "healthPacks",
                           &ShoipPowers::healthPriceText,
                           "No tienes suficientes monedas para comprar el paquete de salud.",
                           "Paquete de salud comprado. Ahora tienes ",
                           " paquetes de salud."};
    buy(item);
}

void ShoipPowers::ComprarDiamond() {
    // At the default price of 40, a balance of 100 allows two purchases (100, 60, 20) and the
    // third is refused.
    static const Item item{&ShoipPowers::precioDiamond,
                           &ShoipPowers::playerDiamonds,
                           "diamonds",
                           &ShoipPowers::diamondPriceText,
                           "No tienes suficientes monedas para comprar el diamante.",
                           "Diamante comprado. Ahora tienes ",
                           " diamantes."};
    buy(item);
}

void ShoipPowers::onDestroy() {
    // The key "coins", not "coins1": nothing reads it back.
    td::SettingsStore& store = world().store();
    store.setInt("coins", playerCoinsInInventory);
    store.flush();
}

void ShoipPowers::reflect(td::TypeBuilder<ShoipPowers>& t) {
    // buy() reads the price at each press, so a price changed through these fields applies from
    // the next purchase.
    t.field("precioShield", &ShoipPowers::precioShield)
        .field("precioHealth", &ShoipPowers::precioHealth)
        .field("precioDiamond", &ShoipPowers::precioDiamond)
        .field("playerShields", &ShoipPowers::playerShields)
        .field("playerHealthPacks", &ShoipPowers::playerHealthPacks)
        .field("playerDiamonds", &ShoipPowers::playerDiamonds)
        .field("playerCoinsInInventory", &ShoipPowers::playerCoinsInInventory)
        .field("shieldPriceText", &ShoipPowers::shieldPriceText)
        .field("healthPriceText", &ShoipPowers::healthPriceText)
        .field("diamondPriceText", &ShoipPowers::diamondPriceText)
        .field("barShield", &ShoipPowers::barShield)
        .field("barHealth", &ShoipPowers::barHealth)
        .field("barDiamond", &ShoipPowers::barDiamond)
        .field("coinText1", &ShoipPowers::coinText1)
        .field("coinText2", &ShoipPowers::coinText2)
        .method("ComprarShield", &ShoipPowers::ComprarShield)
        .method("ComprarHealthPack", &ShoipPowers::ComprarHealthPack)
        .method("ComprarDiamond", &ShoipPowers::ComprarDiamond)
        .method("UpdateUI", &ShoipPowers::UpdateUI)
        .method("GetPlayerCoins", &ShoipPowers::GetPlayerCoins);
}
