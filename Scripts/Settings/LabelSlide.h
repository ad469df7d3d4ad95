#pragma once
// The selectors' label animation, shared by the frame-rate and quality labels.
#include <functional>

#include "platform/core/Math.h"
#include "platform/ui/Text.h"

/// Slides `label` to anchored x = -distance while its opacity group fades out, jumps it to
/// x = +distance at `rest.y`, slides it back to `rest.x` while fading in, then runs `done`.
/// Each half takes `seconds`.
void slideLabel(td::Text& label, td::Vec3 rest, float distance, float seconds,
                std::function<void()> done);
