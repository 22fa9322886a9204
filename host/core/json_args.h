#pragma once
// Reading named arguments out of a call's JSON object, strictly: a value of
// another JSON type is refused, never coerced. `subject` names the call in
// the error text, "command play_click_sound" or "operation window.set_size":
//
//   invalid arguments for <subject>: key <key>: <reason>

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "host/core/result.h"

namespace host::json_args {

using Json = nlohmann::json;

Error invalid(std::string_view subject, std::string_view key, std::string_view reason);

// A JSON integer from 0 to 2^64 - 1 (1.5, -1, "2" and 2.0 are refused).
Result<std::uint64_t> u64(const Json& args, std::string_view subject, std::string_view key);
// A JSON integer within the 32-bit signed range.
Result<std::int32_t> i32(const Json& args, std::string_view subject, std::string_view key);
// Any JSON number (integer or not).
Result<double> number(const Json& args, std::string_view subject, std::string_view key);
Result<bool> boolean(const Json& args, std::string_view subject, std::string_view key);
Result<std::string> string(const Json& args, std::string_view subject, std::string_view key);

// An argument the call may leave out; present, it must be a string.
Result<std::optional<std::string>> optional_string(const Json& args, std::string_view subject,
                                                   std::string_view key);

}  // namespace host::json_args
