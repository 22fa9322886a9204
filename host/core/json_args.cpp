/*
 * Reads typed arguments out of a parsed JSON object and builds the error texts for them.
 * parse_bounded runs a counting SAX pass through NestingGuard before any value is built, then
 * parses for real. nested_deeper_than checks a value that already exists, using its own stack.
 * Each getter looks its key up with find, checks the JSON type without converting, and on a
 * mismatch quotes the value through shown. shown writes with BoundedText, which caps the length.
 * quoted and shown_name reuse shown for texts the page sent.
 */
#include "host/core/json_args.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace host::json_args {

namespace {

// Indent -1 gives compact text. With error_handler_t::replace, invalid UTF-8 in a string is
// replaced instead of throwing, so building an error text cannot throw for that reason.
std::string dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Writes a value's JSON text up to a limit, and nothing after a cut. Each
// level of nesting writes a bracket first, so the recursion ends within
// `limit` levels.
struct BoundedText {
  std::string out;
  // The byte budget for out. out can still pass it by whatever one step writes after the last
  // full() check: a quoted string with its escapes, a bracket, a comma or a scalar.
  std::size_t limit;
  // Once set it stays set. Every loop below returns as soon as it sees it, so no closing bracket
  // follows a partial element.
  bool cut = false;

  // Callers ask just before writing more, so having no room left counts as a cut. A value that
  // ends exactly at the limit is never asked about again and is not marked.
  bool full() {
    if (out.size() < limit) return false;
    cut = true;
    return true;
  }

  void text(const std::string& value) {
    // This cannot wrap. Both callers run right after full() returned false, with at most one ','
    // added since, so out.size() is at most limit. Example: limit 10, out 4 bytes, value
    // "abcdefghij" gives room 6, writes "abcdef" in quotes and sets cut.
    const std::size_t room = limit - out.size();
    if (value.size() > room) cut = true;
    // substr cuts bytes, so it can split a UTF-8 character. dump's replace handler turns the
    // broken tail into a replacement character instead of failing.
    out += dump(Json(value.substr(0, room)));
  }

  void write(const Json& value) {
    if (full()) return;
    switch (value.type()) {
      case Json::value_t::string:
        // get_ref reads the stored string in place instead of copying it before the substr.
        text(value.get_ref<const std::string&>());
        return;
      case Json::value_t::array: {
        out += '[';
        for (auto element = value.begin(); element != value.end(); ++element) {
          // The check comes before the comma, so a cut never leaves a dangling separator followed
          // by nothing.
          if (full()) return;
          if (element != value.begin()) out += ',';
          write(*element);
          if (cut) return;
        }
        out += ']';
        return;
      }
      case Json::value_t::object: {
        out += '{';
        for (auto element = value.begin(); element != value.end(); ++element) {
          if (full()) return;
          if (element != value.begin()) out += ',';
          // Keys go through text(), so a long key is cut the same way as a long string value.
          text(element.key());
          if (cut) return;
          out += ':';
          write(element.value());
          if (cut) return;
        }
        out += '}';
        return;
      }
      default:
        // Numbers, booleans, null and binary are dumped whole. Only strings and containers are
        // ever cut.
        out += dump(value);
    }
  }
};

// Counts the nesting of a SAX stream and stops it one level too deep.
class NestingGuard {
 public:
  // Implements nlohmann's SAX interface. Any callback that returns false stops sax_parse, which
  // then returns false.
  explicit NestingGuard(std::size_t max_nesting) : max_(max_nesting) {}
  bool too_deep() const { return too_deep_; }

  // The value callbacks accept everything: this pass only tracks depth, and the real parse builds
  // the values.
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
  bool string(Json::string_t&) { return true; }
  bool binary(Json::binary_t&) { return true; }
  bool key(Json::string_t&) { return true; }
  bool start_object(std::size_t) { return enter(); }
  bool end_object() { return leave(); }
  bool start_array(std::size_t) { return enter(); }
  bool end_array() { return leave(); }
  // Stops at the first syntax error. parse_bounded then reports "not JSON text".
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  bool enter() {
    // The outermost container counts as depth 1. With max 64, sixty-four nested arrays pass, and
    // the sixty-fifth start sets too_deep_ and stops the parse.
    if (++depth_ <= max_) return true;
    too_deep_ = true;
    return false;
  }
  bool leave() {
    --depth_;
    return true;
  }

  std::size_t max_;
  std::size_t depth_ = 0;
  bool too_deep_ = false;
};

// Args that are not an object (null, an array) behave like an empty object, so every getter
// reports "missing" instead of a type error.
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

Result<Json> parse_bounded(std::string_view text, std::size_t max_nesting) {
  // A first pass over the text only counts; the value is built once the
  // text is known to be shallow enough, so no deep value ever exists.
  // The parser takes a NUL byte between tokens for the end of the text, so
  // "{}" followed by a NUL and anything at all would pass as "{}".
  if (text.find('\0') != std::string_view::npos) return make_error("not JSON text");
  NestingGuard guard(max_nesting);
  // strict is false here, so text after the first value does not fail this counting pass. The full
  // parse below always requires the whole input and refuses it there.
  const bool well_formed = Json::sax_parse(text, &guard, Json::input_format_t::json, false);
  // Checked before well_formed because stopping for depth also makes sax_parse return false, and
  // the depth reason is the more precise one.
  if (guard.too_deep())
    return make_error("nested deeper than " + std::to_string(max_nesting) + " levels");
  if (!well_formed) return make_error("not JSON text");
  // With no callback and allow_exceptions false, a failure gives a discarded value instead of
  // throwing.
  Json parsed = Json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return make_error("not JSON text");
  return parsed;
}

// Each stack entry is an open container with an iterator to its next child, so the stack size is
// the current depth. With levels 1, [[1]] reaches size 2 and returns true; [1,2] never passes size
// 1 and returns false.
bool nested_deeper_than(const Json& value, std::size_t levels) {
  struct Level {
    const Json* container;
    Json::const_iterator next;
  };
  // A scalar has depth 0, so it is never deeper than any limit.
  if (!value.is_structured()) return false;
  std::vector<Level> stack{{&value, value.begin()}};
  while (!stack.empty()) {
    if (stack.size() > levels) return true;
    Level& top = stack.back();
    if (top.next == top.container->end()) {
      stack.pop_back();
      continue;
    }
    // The iterator is advanced before push_back. push_back can reallocate the stack and invalidate
    // top, and top is not used after the push.
    const Json& element = *top.next++;
    if (element.is_structured()) stack.push_back({&element, element.begin()});
  }
  return false;
}

std::string shown(const Json& value, std::size_t limit) {
  BoundedText text{{}, limit};
  // Escapes may run a little past the limit; the text stays well-formed.
  text.write(value);
  // Example with limit 8 and [1,2,3,4,5,6]: "[1,2,3,4" fills eight bytes, the check before 5 marks
  // the cut, and the result is "[1,2,3,4...".
  if (text.cut) text.out += "...";
  return text.out;
}

// Copies at most kShownTextBytes + 1 bytes. One byte past the limit is enough for text() to see
// that the string is longer and mark the cut.
std::string quoted(std::string_view text) {
  // Only the part that can be shown is copied, however long the text.
  return shown(Json(std::string(text.substr(0, kShownTextBytes + 1))), kShownTextBytes);
}

std::string shown_name(std::string_view name) {
  // Bytes below 32 and 127 force quoting. Bytes from 128 up count as plain, so UTF-8 names show as
  // sent. An empty name is quoted and shows as "".
  const bool plain = !name.empty() && name.size() <= kShownTextBytes &&
                     std::all_of(name.begin(), name.end(), [](char c) {
                       const auto byte = static_cast<unsigned char>(c);
                       return byte >= ' ' && byte != 127;
                     });
  if (plain) return std::string(name);
  return quoted(name);
}

Result<std::uint64_t> u64(const Json& args, std::string_view subject, std::string_view key) {
  const Json* value = find(args, key);
  if (!value) return invalid(subject, key, "missing");
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  // The parser keeps every non-negative integer as unsigned; a signed one
  // that is not negative can only come from args built in native code.
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  // Floats, negative integers, strings, booleans, null and containers all end here. For example,
  // -1 gives "expected a non-negative integer, got -1".
  return invalid(subject, key, "expected a non-negative integer, got " + shown(*value));
}

Result<std::int32_t> i32(const Json& args, std::string_view subject, std::string_view key) {
  const Json* value = find(args, key);
  if (!value) return invalid(subject, key, "missing");
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  // An unsigned value above 2147483647 is refused, not wrapped into a negative int32.
  if (value->is_number_unsigned() && value->get<std::uint64_t>() <= std::uint64_t{kMax})
    return static_cast<std::int32_t>(value->get<std::uint64_t>());
  // is_number_integer is also true for unsigned values. Excluding them keeps get<int64_t> from
  // reading an unsigned value above the int64 range, such as 2^63.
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
  // Integers are converted to double too, so one above 2^53 can come back rounded.
  if (value->is_number()) return value->get<double>();
  return invalid(subject, key, "expected a number, got " + shown(*value));
}

Result<double> number_within(const Json& args, std::string_view subject, std::string_view key,
                             std::int64_t lowest, std::int64_t highest) {
  auto value = number(args, subject, key);
  // An error from number() passes through unchanged. The bounds are compared as doubles and both
  // ends count: with lowest 1 and highest 2, 1.5 and 2 pass and 2.5 does not.
  if (!value || (*value >= double(lowest) && *value <= double(highest))) return value;
  // find cannot return null here, because number() succeeded and that needs the key to be present.
  return invalid(subject, key,
                 "expected a number from " + std::to_string(lowest) + " to " +
                     std::to_string(highest) + ", got " + shown(*find(args, key)));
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
  // An absent key and a JSON null both count as left out. Any other non-string type is an error,
  // not ignored.
  if (!value || value->is_null()) return std::optional<std::string>();
  if (value->is_string()) return std::optional<std::string>(value->get<std::string>());
  return invalid(subject, key, "expected a string, got " + shown(*value));
}

}  // namespace host::json_args
