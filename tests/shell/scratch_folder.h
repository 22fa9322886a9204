#pragma once
#include "tests/support/scratch_folder.h"

namespace shell_test {

using test_support::ScratchFolder;

}  // namespace shell_test
