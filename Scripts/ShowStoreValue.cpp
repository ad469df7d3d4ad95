#include "Scripts/ShowStoreValue.h"

#include "Scripts/GameText.h"
#include "Scripts/SceneRefs.h"
#include "platform/core/Reflect.h"
#include "platform/core/World.h"

void ShowStoreValue::start() {
    if (!label)
        label = getComponent<td::Text>();
    if (!label)
        reportMissing(*this, "label");
    if (key.empty())
        reportMissing(*this, "key");
    refresh();
}

// Every frame: a shop or a reset may change the value while the menu shows it. The label only
// lays out again when the number changed.
void ShowStoreValue::update() {
    refresh();
}

void ShowStoreValue::refresh() {
    td::Text* t = label.get();
    if (!t || key.empty())
        return;
    t->setText(decimalText(world().store().getInt(key, 0), prefix).view());
}

void ShowStoreValue::reflect(td::TypeBuilder<ShowStoreValue>& t) {
    t.field("key", &ShowStoreValue::key)
        .field("prefix", &ShowStoreValue::prefix)
        .field("label", &ShowStoreValue::label);
}
