#pragma once
// Where an absolute path really leads: every component that exists is looked
// at without following it, and a symbolic link is replaced by its target
// before the walk goes on, so ".." after a link climbs out of the link's
// target, as the kernel would. Components that do not exist are kept as
// written. The result is absolute, normal and free of links as they stand
// now; a file written there lands where the check saw it.

#include <filesystem>

#include "host/core/result.h"

namespace host {

// Fails on a relative path, on a component the system will not let us look
// at (the error carries the system's text) and on a chain of more than 40
// links.
Result<std::filesystem::path> resolve_links(const std::filesystem::path& absolute);

}  // namespace host
