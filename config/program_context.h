#pragma once
// What the program is: the application context, built from constant data.

#include "host/core/app_context.h"

namespace config {

// Builds the whole context once per run, taking over the embedded page
// assets unchanged. Throws std::runtime_error (carrying the parse error) if
// any fixed text fails to parse; it never returns a partial context.
host::ApplicationContext build_app_context(host::AssetSet assets);

}  // namespace config
