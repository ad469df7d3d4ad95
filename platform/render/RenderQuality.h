#pragma once

namespace td {

/// What one quality level costs and shows. Levels follow `PlatformState::qualityNames`:
/// 0 "Very Low" to 5 "Ultra"; 3 is the default.
struct RenderQuality {
    /// Fraction of the drawable size the scene is drawn at (scaled up afterwards).
    float resolutionScale = 1;
    /// Multisample anti-aliasing samples (0 = none).
    int msaaSamples = 0;
    /// Shadow map size in texels (0 = no shadows).
    int shadowMapSize = 0;
    /// Percentage-closer filtering: 1 (hard edge) or 4 taps (soft edge).
    int shadowTaps = 1;
    /// How far from the camera shadows reach.
    float shadowDistance = 40;
    /// Fraction of each effect's particles that are emitted.
    float particleBudget = 1;
    /// Width of the baked cloud layer, and its noise octaves.
    int skyWidth = 512;
    int skyOctaves = 4;
};

/// The settings of a quality level; levels outside the table take the nearest one.
RenderQuality renderQuality(int level);

} // namespace td
