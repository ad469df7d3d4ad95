#pragma once
// The options a test installs the platform modules with: no window, no devices.
#include "platform/core/AppOptions.h"

namespace testsupport {

inline td::AppOptions headlessOptions() {
    td::AppOptions o;
    o.headless = true;
    return o;
}

} // namespace testsupport
