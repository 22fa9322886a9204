#include "host/core/json_args.h"

#include <limits>

#include "host/core/json_depth.h"

namespace host::json_args {

namespace {

// The offending value as the page wrote it, cut short when long.
std::string shown(const Json& value) {
  constexpr std::size_t kLongest = 64;
  // Writing the text recurses once per level; a page may nest far deeper.
  if (nested_deeper_than(value, kDeepestWrittenJson))
    return value.is_array() ? "an array nested too deep" : "an object nested too deep";
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (text.size() > kLongest) text = text.substr(0, kLongest) + "...";
  return text;
}

const Json* find(const Json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto found = args.find(key);
  return found == args.end() ? nullptr : &*found;
}

}  // namespace

Error invalid(std::string_view subject, std::string_view key, std::string_view reason) {
  return make_error("invalid arguments for " + std::string(subject) + ": key " + std::string(key) +
                    ": " + std::string(reason));
}

Result<std::uint64_t> u64(const Json& args, std::string_view subject, std::string_view key) {
  const Json* value = find(args, key);
  if (!value) return invalid(subject, key, "missing");
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  // The parser keeps every non-negative integer as unsigned; a signed one
  // that is not negative can only come from args built in native code.
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  return invalid(subject, key, "expected a non-negative integer, got " + shown(*value));
}

Result<std::int32_t> i32(const Json& args, std::string_view subject, std::string_view key) {
  const Json* value = find(args, key);
  if (!value) return invalid(subject, key, "missing");
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  if (value->is_number_unsigned() && value->get<std::uint64_t>() <= std::uint64_t{kMax})
    return static_cast<std::int32_t>(value->get<std::uint64_t>());
  if (value->is_number_integer() && !value->is_number_unsigned()) {
    const auto signed_value = value->get<std::int64_t>();
    if (signed_value >= kMin && signed_value <= kMax)
      return static_cast<std::int32_t>(signed_value);
  }
  return invalid(subject, key, "expected a 32-bit integer, got " + shown(*value));
}

Result<double> number(const Json& args, std::string_view subject, std::string_view key) {
  const Json* value = find(args, key);
  if (!value) return invalid(subject, key, "missing");
  if (value->is_number()) return value->get<double>();
  return invalid(subject, key, "expected a number, got " + shown(*value));
}

Result<bool> boolean(const Json& args, std::string_view subject, std::string_view key) {
  const Json* value = find(args, key);
  if (!value) return invalid(subject, key, "missing");
  if (value->is_boolean()) return value->get<bool>();
  return invalid(subject, key, "expected a boolean, got " + shown(*value));
}

Result<std::string> string(const Json& args, std::string_view subject, std::string_view key) {
  const Json* value = find(args, key);
  if (!value) return invalid(subject, key, "missing");
  if (value->is_string()) return value->get<std::string>();
  return invalid(subject, key, "expected a string, got " + shown(*value));
}

Result<std::optional<std::string>> optional_string(const Json& args, std::string_view subject,
                                                   std::string_view key) {
  const Json* value = find(args, key);
  if (!value || value->is_null()) return std::optional<std::string>();
  if (value->is_string()) return std::optional<std::string>(value->get<std::string>());
  return invalid(subject, key, "expected a string, got " + shown(*value));
}

}  // namespace host::json_args
