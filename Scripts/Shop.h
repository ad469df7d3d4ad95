#pragma once

#include <array>
#include <vector>

#include "platform/core/Registry.h"
#include "platform/ui/Text.h"

/// The skin shop: shows one of the five player models at a time, with a single action button
/// that reads the skin's price, "EQUIP" or "EQUIPPED". Cheap skins are paid in diamonds
/// ("coins2"), dear ones in coins ("coins1"); what is owned and equipped lives in the store.
class Shop : public td::Component {
public:
    /// The preview models; entry i belongs to skin i.
    std::vector<td::EntityRef> skins;
    td::Ref<td::Text> coinText1;
    td::Ref<td::Text> coinText2;
    /// The action button's entity.
    td::EntityRef buttonSkin;
    /// The action button's label: the price, "EQUIP" or "EQUIPPED". The button's handler
    /// decides between buying and equipping from it.
    td::Ref<td::Text> buttonText;
    /// Currency icons: `coin1` beside a diamond price (1500 or less), `coin2` beside a coin price.
    td::EntityRef coin1;
    td::EntityRef coin2;

    static constexpr int kSkinCount = 5;
    /// Prices up to this are paid from "coins2", dearer ones from "coins1".
    static constexpr int kDiamondPriceLimit = 1500;
    static constexpr td::Color kBlack{0, 0, 0, 1};
    static constexpr td::Color kAmber{0.788f, 0.522f, 0, 1};
    static constexpr td::Color kRed{1, 0, 0, 1};

    void start() override;

    /// Shows skin `number` and sets the action button up for it.
    void SetSkin(int number);
    /// The action button: equips the shown skin or buys it.
    void InitialSkin();
    /// Activates only the preview model of skin `number`.
    void showDetails(int number);
    /// For the price on the label: picks the paying balance and its icon, colours the label and
    /// sets whether the button can be pressed.
    void CheckValue();
    /// Pays `value` and marks skin `selectedWeapon` as owned.
    void BuySkin(int value, int selectedWeapon);
    /// Makes skin `selectedWeapon` the one used in runs.
    void EquipSkin(int selectedWeapon);

    /// The price of each skin, filled at start.
    const std::array<int, kSkinCount>& costs() const { return skinCosts; }

    static void reflect(td::TypeBuilder<Shop>& t);

private:
    void setLabel(std::string_view text, td::Color colour);
    void setClickable(bool on);
    void refreshBalances();
    /// "equipedSkin", or 0 (reported once) when it names no skin.
    int equippedSkin();
    std::array<int, kSkinCount> skinCosts{};
    bool reportedEquipped_ = false;
};
