#pragma once
// The context is built from fixed text that must always parse; a failure is
// a fault of the program itself and stops it, never a partial context.

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "host/core/result.h"

namespace config {

// The parsed value, or std::runtime_error naming the text and carrying the
// parse error.
template <class T>
T expect_parsed(host::Result<T> parsed, std::string_view what) {
  if (!parsed)
    throw std::runtime_error("application context: " + std::string(what) + ": " +
                             parsed.error().message);
  return std::move(parsed).value();
}

}  // namespace config
