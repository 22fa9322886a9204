// A page's message text through the bridge's parser, then every argument
// reader over what it carries, as the commands and services read their
// arguments. Every outcome is a value or an error text; none may end the
// program, and a text holding a NUL byte is never taken for a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/bridge/command_args.h"
#include "host/bridge/page_bridge.h"
#include "host/core/json_args.h"

namespace {

// An argument reader's error always names the call and the key.
template <class T>
void check(const host::Result<T>& read, std::string_view subject) {
  if (read.ok()) return;
  const std::string& text = read.error().message;
  const std::string start = "invalid arguments for " + std::string(subject) + ": key ";
  if (text.compare(0, start.size(), start) != 0) std::abort();
}

void read_every_way(const host::Json& args, const std::string& subject, std::string_view key) {
  namespace args_of = host::json_args;
  check(args_of::u64(args, subject, key), subject);
  check(args_of::i32(args, subject, key), subject);
  check(args_of::number(args, subject, key), subject);
  check(args_of::boolean(args, subject, key), subject);
  check(args_of::string(args, subject, key), subject);
  check(args_of::optional_string(args, subject, key), subject);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto message = host::parse_page_message(text);
  if (!message.ok()) return 0;
  if (message->name.empty() || !message->args.is_object()) std::abort();
  // The whole text was read: one holding a NUL byte is never a message.
  if (text.find('\0') != std::string_view::npos) std::abort();

  std::vector<std::string> keys;
  for (const auto& [key, value] : message->args.items()) keys.push_back(key);
  keys.push_back("index");  // a key the page may have left out

  for (const auto& key : keys) read_every_way(message->args, "operation " + message->name, key);

  host::CommandCall call;
  call.name = message->name;
  call.args = std::move(message->args);
  for (const auto& key : keys) {
    check(host::arg_u64(call, key), "command " + call.name);
    check(host::arg_bool(call, key), "command " + call.name);
    check(host::arg_string(call, key), "command " + call.name);
  }
  // What a page sent may come back to it in a delivery.
  static_cast<void>(host::delivery_script(call.args));
  return 0;
}
