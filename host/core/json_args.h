#pragma once
// Reading named arguments out of a call's JSON object, strictly: a value of
// another JSON type is refused, never coerced. `subject` names the call in
// the error text, "command play_click_sound" or "operation window.set_size":
//
//   invalid arguments for <subject>: key <key>: <reason>

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "host/core/result.h"

namespace host::json_args {

using Json = nlohmann::json;

Error invalid(std::string_view subject, std::string_view key, std::string_view reason);

// The deepest nesting of arrays and objects that a page's value may have.
inline constexpr std::size_t kMaxNesting = 64;

// The longest JSON text that crosses the page bridge either way: a message
// a page sends, a select's rows it gets back. Ten years of daily notes
// exported are a few megabytes, so this leaves room and still keeps one
// call from costing the host gigabytes.
inline constexpr std::size_t kMaxPageTextBytes = 32 * 1024 * 1024;

// Parses JSON text whose arrays and objects nest at most `max_nesting`
// levels deep; deeper text is refused before any value is built. The whole
// of `text` counts: a NUL byte anywhere is refused, never taken as its end.
// Errors: "not JSON text", "nested deeper than 64 levels".
Result<Json> parse_bounded(std::string_view text, std::size_t max_nesting = kMaxNesting);

// True when `value` nests arrays and objects more than `levels` deep.
// Walks the value without recursion, so any depth is safe to ask about.
bool nested_deeper_than(const Json& value, std::size_t levels);

// The value as JSON text, cut after about `limit` bytes ("..." marks the
// cut; an escape may run a little past it): enough to recognise the value
// in an error text, never the whole of a large one. Control characters (a
// NUL too) come out escaped.
std::string shown(const Json& value, std::size_t limit = 64);

// The longest part of a text the page sent that an error text repeats.
inline constexpr std::size_t kShownTextBytes = 128;

// A text the page sent (a URL, a handle, a path), as an error text quotes
// it: in JSON quotes, control characters escaped, cut after
// kShownTextBytes ("..." marks the cut).
std::string quoted(std::string_view text);

// A name the page sent (a command, an operation, a window label), as an
// error text shows it: a plain name as it is, any other (one with a control
// character such as a NUL, or longer than kShownTextBytes) quoted.
std::string shown_name(std::string_view name);

// A JSON integer from 0 to 2^64 - 1 (1.5, -1, "2" and 2.0 are refused).
Result<std::uint64_t> u64(const Json& args, std::string_view subject, std::string_view key);
// A JSON integer within the 32-bit signed range.
Result<std::int32_t> i32(const Json& args, std::string_view subject, std::string_view key);
// Any JSON number (integer or not).
Result<double> number(const Json& args, std::string_view subject, std::string_view key);
// A JSON number from `lowest` to `highest`, both included.
Result<double> number_within(const Json& args, std::string_view subject, std::string_view key,
                             std::int64_t lowest, std::int64_t highest);
Result<bool> boolean(const Json& args, std::string_view subject, std::string_view key);
Result<std::string> string(const Json& args, std::string_view subject, std::string_view key);

// An argument the call may leave out; present, it must be a string.
Result<std::optional<std::string>> optional_string(const Json& args, std::string_view subject,
                                                   std::string_view key);

}  // namespace host::json_args
