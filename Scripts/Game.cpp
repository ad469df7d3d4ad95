#include "Scripts/Game.h"

#include "Scripts/CameraFollow.h"
#include "Scripts/Coin.h"
#include "Scripts/ControllerGameOver.h"
#include "Scripts/ControllerUI.h"
#include "Scripts/Diamond.h"
#include "Scripts/FallZone.h"
#include "Scripts/GenerateLevel.h"
#include "Scripts/Health.h"
#include "Scripts/Healthbar.h"
#include "Scripts/MenuController.h"
#include "Scripts/PlayerAttack.h"
#include "Scripts/Player_running.h"
#include "Scripts/Settings/ButtonAnimation.h"
#include "Scripts/Settings/MovePanels.h"
#include "Scripts/ShakeCamera.h"
#include "Scripts/ShowStoreValue.h"
#include "Scripts/Spin.h"
#include "Scripts/Traps/Spike2Controller.h"
#include "Scripts/Traps/SpikeController.h"
#include "Scripts/Traps/SpikeFloor.h"
#include "Scripts/TriggerMddle.h"
#include "Scripts/TriggerStart.h"
#include "Scripts/Website.h"
#include "Scripts/changePlayer.h"
#include "Scripts/varValues.h"

// One line per game component: its class and the name scene files use.
void registerGameTypes(td::TypeRegistry& reg) {
    reg.add<Player_running>("Player_running");
    reg.add<Health>("Health");
    reg.add<Healthbar>("Healthbar");
    reg.add<ControllerUI>("ControllerUI");
    reg.add<Coin>("Coin");
    reg.add<Diamond>("Diamond");
    reg.add<PlayerAttack>("PlayerAttack");
    reg.add<ControllerGameOver>("ControllerGameOver");
    reg.add<MenuController>("MenuController");
    reg.add<CameraFollow>("CameraFollow");
    reg.add<ShakeCamera>("ShakeCamera");
    reg.add<changePlayer>("changePlayer");
    reg.add<varValues>("varValues");
    reg.add<GenerateLevel>("GenerateLevel");
    reg.add<TriggerStart>("TriggerStart");
    reg.add<TriggerMddle>("TriggerMddle");
    reg.add<SpikeFloor>("SpikeFloor");
    reg.add<SpikeController>("SpikeController");
    reg.add<Spike2Controller>("Spike2Controller");
    reg.add<MovePanels>("MovePanels");
    reg.add<ButtonAnimation>("ButtonAnimation");
    reg.add<Website>("Website");
    reg.add<ShowStoreValue>("ShowStoreValue");
    reg.add<FallZone>("FallZone");
    reg.add<Spin>("Spin");
}

namespace game {

td::GameHooks hooks() {
    td::GameHooks h;
    h.registerTypes = registerGameTypes;
    return h;
}

} // namespace game
