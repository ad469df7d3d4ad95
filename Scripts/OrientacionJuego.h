#pragma once

#include "platform/core/Registry.h"

/// Holds the screen in landscape-left, whatever way the device is turned.
class OrientacionJuego : public td::Component {
public:
    static constexpr const char* kOrientation = "LandscapeLeft";

    void start() override;

    static void reflect(td::TypeBuilder<OrientacionJuego>&) {}
};
