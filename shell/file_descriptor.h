#pragma once
#include "host/core/file_descriptor.h"

namespace shell {

using host::FileDescriptor;

}  // namespace shell
