#pragma once
// The guard the music-aware keep-alive components share.
#include "platform/core/Component.h"

/// Destroys `c`'s entity when more than one active entity is tagged "GameMusic" (a reloaded
/// scene made a second copy), then marks it to survive scene loads.
void keepAliveUnlessDuplicated(td::Component& c);
