#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/AppOptions.h"

namespace td {

/// Parses arguments (without argv[0]). Returns an error line naming the bad argument, or
/// nothing on success.
std::optional<std::string> parseOptions(const std::vector<std::string>& args, AppOptions& out);

/// True when a --scene argument is a build index (digits only), stored in `index`. Digits that
/// do not fit an int are not an index: parseOptions refuses them.
bool sceneIndexArg(const std::string& arg, int& index);

/// The text of `trapdash --help`.
std::string usageText();

} // namespace td
