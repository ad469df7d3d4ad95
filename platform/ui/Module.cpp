/*
 * Registers the interface's component types with a world and gives that world the UiSystem as a
 * service. The short install builds the system itself, while the other takes one built earlier.
 */
#include "platform/ui/Module.h"

#include "platform/core/AppOptions.h"
#include "platform/core/World.h"
#include "platform/ui/Button.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/CanvasGroup.h"
#include "platform/ui/Image.h"
#include "platform/ui/RectTransform.h"
#include "platform/ui/Slider.h"
#include "platform/ui/Text.h"
#include "platform/ui/UiSystem.h"

namespace td::ui {

void registerTypes(TypeRegistry& types) {
    types.add<Canvas>("Canvas");
    types.add<RectTransform>("RectTransform");
    types.add<Text>("Text");
    types.add<Image>("Image");
    types.add<Button>("Button");
    types.add<Slider>("Slider");
    types.add<CanvasGroup>("CanvasGroup");
}

void install(World& world, const AppOptions& options) {
    install(world, options, make(world));
}

// Takes ownership of the system and passes it to the world, so the caller's pointer is empty
// afterwards. The options are unused.
void install(World& world, const AppOptions&, std::unique_ptr<UiSystem> system) {
    registerTypes(world.types());
    world.addService(std::move(system));
}

std::unique_ptr<UiSystem> make(World& world) {
    return std::make_unique<UiSystem>(world);
}

} // namespace td::ui
