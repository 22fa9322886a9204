#pragma once
#include "host/core/asset_set.h"

namespace shell {

// The page's files as built from web/ (the source is generated at build time).
host::AssetSet page_assets();

}  // namespace shell
