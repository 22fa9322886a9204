/*
 * Lets a page end the program with a status or start it again. init must succeed first, because
 * relaunch starts whatever executable_ names.
 */
#include "host/services/process_service.h"

#include <system_error>

#include "host/core/json_args.h"
#include "host/services/service_answers.h"

namespace host {

Result<void> ProcessService::init(App&) {
  std::error_code error;
  executable_ = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return make_error("cannot find the program's executable: " + error.message());
  return {};
}

bool ProcessService::handle(App& app, ServiceCall& call) {
  if (call.is(ops::process::kExit)) {
    auto code = json_args::i32(call.args, operation_subject(call), "code");
    if (!code) return reject_call(call, code.error());
    // The answer is resolved before app.exit, so it is queued before the loop ends.
    call.responder->resolve(nullptr);
    app.exit(*code);
    return true;
  }
  if (call.is(ops::process::kRelaunch)) {
    auto relaunched = app.relaunch(executable_);
    // The page sees relaunch's result only if app.relaunch returns here.
    answer(call, relaunched);
    return true;
  }
  return false;
}

}  // namespace host
