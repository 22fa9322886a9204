#pragma once
// Small helpers the host services share for answering page calls.

#include <string>

#include "host/app.h"

namespace host {

// "operation window.set_size": the call as the argument errors name it.
inline std::string operation_subject(const ServiceCall& call) {
  return "operation " + call.service + "." + call.operation;
}

// Resolves with the value, or rejects with the error's text.
template <class T>
void answer(const ServiceCall& call, const Result<T>& result) {
  if (result)
    call.responder->resolve(Json(*result));
  else
    call.responder->reject(result.error().message);
}

// Resolves with null, or rejects with the error's text.
inline void answer(const ServiceCall& call, const Result<void>& result) {
  if (result)
    call.responder->resolve(nullptr);
  else
    call.responder->reject(result.error().message);
}

// Rejects the call with the error's text; true, since the service took the
// call in charge.
inline bool reject_call(const ServiceCall& call, const Error& error) {
  call.responder->reject(error.message);
  return true;
}

}  // namespace host
