#pragma once

#include <string>

#include "platform/core/Registry.h"
#include "platform/ui/Text.h"

/// Shows a whole number from the settings store (the coins or diamonds owned) on a label, and
/// keeps it current while the menu is open.
class ShowStoreValue : public td::Component {
public:
    /// The store key to show ("coins1", "coins2" ...).
    std::string key;
    /// Written before the number ("BEST " gives "BEST 120").
    std::string prefix;
    /// The label; left empty, the Text on the same entity.
    td::Ref<td::Text> label;

    void start() override;
    void update() override;

    static void reflect(td::TypeBuilder<ShowStoreValue>& t);

private:
    void refresh();
};
