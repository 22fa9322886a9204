/*
 * Thin wrappers that read one named argument of a command call through json_args, passing "command
 * <name>" as the subject so that every error names the command. Also builds the error for a
 * parameter whose shared state was never registered.
 */
#include "host/bridge/command_args.h"

#include "host/core/json_args.h"

namespace host {

namespace {
std::string subject(const CommandCall& call) { return "command " + call.name; }
}  // namespace

Result<std::uint64_t> arg_u64(const CommandCall& call, std::string_view key) {
  return json_args::u64(call.args, subject(call), key);
}

Result<bool> arg_bool(const CommandCall& call, std::string_view key) {
  return json_args::boolean(call.args, subject(call), key);
}

Result<std::string> arg_string(const CommandCall& call, std::string_view key) {
  return json_args::string(call.args, subject(call), key);
}

Error unregistered_state_error(std::string_view command, std::string_view param) {
  return make_error("command " + std::string(command) + ": parameter " + std::string(param) +
                    " needs state that was never registered");
}

}  // namespace host
