#pragma once
// Reading a command's parameters: the named arguments the page sent, and the
// shared state the host injects. Each helper answers the host's own error
// text, so a dispatcher can return it to the page unchanged:
//
//   invalid arguments for command <command>: key <key>: <reason>
//   command <command>: parameter <param> needs state that was never registered
//
// No coercion: a number must be a JSON integer (1.5, -1, "2" and 2.0 are
// all refused; a page's JSON.stringify never writes 2.0), a boolean must be
// true or false, a string a JSON string.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "host/app.h"

namespace host {

Result<std::uint64_t> arg_u64(const CommandCall& call, std::string_view key);
Result<bool> arg_bool(const CommandCall& call, std::string_view key);
Result<std::string> arg_string(const CommandCall& call, std::string_view key);

Error unregistered_state_error(std::string_view command, std::string_view param);

template <class T>
Result<std::shared_ptr<T>> state_param(App& app, const CommandCall& call, std::string_view param) {
  if (auto state = app.state().template get<T>()) return state;
  return unregistered_state_error(call.name, param);
}

}  // namespace host
