/*
 * Runs one button that buys or equips the skin on show, and uses the button's text as its state: a
 * number is a price, "EQUIP" means owned and "EQUIPPED" means in use. SetSkin() writes that text;
 * CheckValue() and InitialSkin() read it back to decide what the player can afford and what a
 * press does. The store carries the rest: "selectedSkin" is the skin on show, "equipedSkin" the
 * one in use, and "ownSkin" plus an index marks a purchase. SetSkin() must therefore run before a
 * press is handled.
 */
#include "Scripts/Shop.h"

#include <charconv>
#include <string>

#include "Scripts/Counts.h"
#include "Scripts/GameText.h"
#include "Scripts/SceneRefs.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"
#include "platform/ui/Button.h"

namespace {

bool validSkin(int n) {
    return n >= 0 && n < Shop::kSkinCount;
}

/// The label text as a whole number, or false when it is not one.
bool parsePrice(const std::string& text, int& out) {
    const char* end = text.data() + text.size();
    auto r = std::from_chars(text.data(), end, out);
    // The number must take up the whole text: "60" parses, while "60x" and "EQUIP" do not. `out`
    // may be changed even on failure, so use it only after true.
    return r.ec == std::errc() && r.ptr == end;
}

/// "ownSkin" and the index in plain decimal digits, without building a heap string.
ShortText ownKey(int skin) {
    return decimalText(skin, "ownSkin");
}

} // namespace

void Shop::start() {
    // Indexed by skin number, and filled before SetSkin() below reads it.
    skinCosts = {0, 100, 60, 2500, 3800};
    refreshBalances();
    // The shop opens on the equipped skin, whichever one was selected last.
    int n = equippedSkin();
    world().store().setInt("selectedSkin", n);
    SetSkin(n);
}

int Shop::equippedSkin() {
    int e = world().store().getInt("equipedSkin", 0);
    if (validSkin(e))
        return e;
    // An index past the list would read past the prices; the run falls back to skin 0 too.
    if (!reportedEquipped_)
        world().log().error("Shop: stored \"equipedSkin\" " + std::to_string(e) +
                            " is not a skin (0 to 4); showing skin 0");
    // SetSkin() calls this for each skin shown, so the flag keeps a bad stored value from being
    // logged again and again.
    reportedEquipped_ = true;
    return 0;
}

void Shop::setLabel(std::string_view text, td::Color colour) {
    if (td::Text* label = buttonText.get()) {
        label->setText(text);
        label->setColor(colour);
    } else {
        reportMissing(*this, "buttonText");
    }
}

void Shop::setClickable(bool on) {
    td::Entity* e = buttonSkin.get();
    td::Button* b = e ? e->getComponent<td::Button>() : nullptr;
    if (b)
        b->setInteractable(on);
    else
        reportMissing(*this, "buttonSkin");
}

void Shop::refreshBalances() {
    td::SettingsStore& store = world().store();
    if (td::Text* t = coinText1.get())
        t->setText(decimalText(store.getInt("coins1", 0)).view());
    if (td::Text* t = coinText2.get())
        t->setText(decimalText(store.getInt("coins2", 0)).view());
}

void Shop::SetSkin(int number) {
    if (!validSkin(number)) {
        world().log().error("Shop: SetSkin(" + std::to_string(number) +
                            ") is not a skin (0 to 4); showing skin 0");
        number = 0;
    }
    td::SettingsStore& store = world().store();
    store.setInt("selectedSkin", number);
    int e = equippedSkin();
    // The price goes in first because CheckValue() parses it from the label; the owned and
    // equipped cases below overwrite it.
    if (td::Text* label = buttonText.get())
        label->setText(decimalText(skinCosts[static_cast<size_t>(number)]).view());
    showDetails(number);
    // Tested before ownership, so skin 0, equipped by default, shows as equipped even without an
    // ownership key.
    if (number == e) {
        setLabel("EQUIPPED", kBlack);
        setClickable(false);
        return;
    }
    // Undoes the disabling left by an equipped or unaffordable skin; CheckValue() may disable the
    // button again.
    setClickable(true);
    if (store.getInt(ownKey(number).view(), 0) != 0)
        setLabel("EQUIP", kBlack);
    else
        CheckValue();
}

void Shop::CheckValue() {
    td::Text* label = buttonText.get();
    int price = 0;
    // "EQUIP" and "EQUIPPED" are not numbers, so calling this on such a label changes nothing.
    if (!label || !parsePrice(label->text, price))
        return;
    // The price alone decides the currency. BuySkin() repeats this comparison, and the two must
    // agree or the balance checked would not be the one charged.
    const bool diamonds = price <= kDiamondPriceLimit;
    int balance = world().store().getInt(diamonds ? "coins2" : "coins1", 0);
    // The numbering crosses over: the `coin1` icon goes with the "coins2" balance, and `coin2`
    // with "coins1".
    if (td::Entity* icon = coin1.get())
        icon->setActive(diamonds);
    if (td::Entity* icon = coin2.get())
        icon->setActive(!diamonds);
    // An exact balance is enough, and a price of 0 is affordable with an empty one.
    const bool affordable = balance >= price;
    label->setColor(affordable ? kAmber : kRed);
    setClickable(affordable);
}

void Shop::showDetails(int number) {
    for (size_t i = 0; i < skins.size(); ++i)
        if (td::Entity* e = skins[i].get())
            e->setActive(static_cast<int>(i) == number);
}

void Shop::InitialSkin() {
    int s = world().store().getInt("selectedSkin");
    td::Text* label = buttonText.get();
    if (!label) {
        reportMissing(*this, "buttonText");
        return;
    }
    if (!validSkin(s)) {
        world().log().error("Shop: stored \"selectedSkin\" " + std::to_string(s) +
                            " is not a skin (0 to 4); nothing bought");
        return;
    }
    // Compared with the exact text that SetSkin() and BuySkin() write, so a reworded label must
    // change in all three places.
    if (label->text == "EQUIP") {
        EquipSkin(s);
        return;
    }
    int price = 0;
    // "EQUIPPED" matches neither branch, so a press on it does nothing.
    if (parsePrice(label->text, price))
        BuySkin(price, s);
}

void Shop::EquipSkin(int selectedWeapon) {
    // The key is spelled with one "p", as equippedSkin() reads it.
    world().store().setInt("equipedSkin", selectedWeapon);
    setLabel("EQUIPPED", kBlack);
    setClickable(false);
}

// Expects a price that CheckValue() found affordable, since the balance is not compared again
// here.
void Shop::BuySkin(int value, int selectedWeapon) {
    td::SettingsStore& store = world().store();
    const char* key = value <= kDiamondPriceLimit ? "coins2" : "coins1";
    store.setInt(key, saturatingSub(store.getInt(key, 0), value));
    store.setInt(ownKey(selectedWeapon).view(), 1);
    // Buying does not equip: this text makes the next press take the EquipSkin() path.
    setLabel("EQUIP", kBlack);
    refreshBalances();
}

void Shop::reflect(td::TypeBuilder<Shop>& t) {
    t.field("skins", &Shop::skins)
        .field("coinText1", &Shop::coinText1)
        .field("coinText2", &Shop::coinText2)
        .field("buttonSkin", &Shop::buttonSkin)
        .field("buttonText", &Shop::buttonText)
        .field("coin1", &Shop::coin1)
        .field("coin2", &Shop::coin2)
        .method("SetSkin", &Shop::SetSkin)
        .method("InitialSkin", &Shop::InitialSkin)
        .method("CheckValue", &Shop::CheckValue);
}
