#pragma once
// Which host operations the program's pages may call.

#include <string_view>
#include <vector>

#include "host/core/permissions/permissions.h"

namespace config {

// The windows whose pages hold the grants: the keypad and the settings window.
inline constexpr std::string_view kGrantedWindows[] = {"main", "settings"};

// The scope of the text-file write: anywhere inside the user's home folder.
inline constexpr std::uint64_t kHomeFolderScope = 1;
inline constexpr std::string_view kHomeFolderPattern = "$HOME/**";

// Every operation the pages are granted, in grant order.
const std::vector<std::string_view>& granted_operations();

// The set: each granted operation for local pages of kGrantedWindows, the
// text-file write limited to kHomeFolderScope, nothing denied, own commands
// free for local pages. Throws std::runtime_error if a label pattern fails
// to compile.
host::PagePermissionSet page_permission_set();

}  // namespace config
