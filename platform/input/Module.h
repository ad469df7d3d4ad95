#pragma once
// The input module's entry: what a game calls to use it.

namespace td {

class TypeRegistry;
class World;
struct AppOptions;

namespace input {

/// Adds the input service (devices opened only in a window), in phase `Input`.
void install(World& world, const AppOptions& options);

} // namespace input
} // namespace td
