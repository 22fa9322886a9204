#pragma once
// Small helpers the host services share for answering page calls.

#include <string>
#include <utility>

#include "host/app.h"

namespace host {

// "operation window.set_size": the call as the argument errors name it.
inline std::string operation_subject(const ServiceCall& call) {
  return "operation " + call.service + "." + call.operation;
}

// Resolves with the value, or rejects with the error's text. The responder
// forms serve an answer given later, once the call itself is gone.
template <class T>
void answer(Responder& responder, const Result<T>& result) {
  if (result)
    responder.resolve(Json(*result));
  else
    responder.reject(result.error().message);
}

template <class T>
void answer(const ServiceCall& call, const Result<T>& result) {
  answer(*call.responder, result);
}

// Resolves with null, or rejects with the error's text.
inline void answer(Responder& responder, const Result<void>& result) {
  if (result)
    responder.resolve(nullptr);
  else
    responder.reject(result.error().message);
}

inline void answer(const ServiceCall& call, const Result<void>& result) {
  answer(*call.responder, result);
}

// Resolves with the JSON text of the answer as it is, or rejects with the
// error's text.
inline void answer_json_text(Responder& responder, Result<std::string> result) {
  if (result)
    responder.resolve_json_text(std::move(*result));
  else
    responder.reject(result.error().message);
}

// Rejects the call with the error's text; true, since the service took the
// call in charge.
inline bool reject_call(const ServiceCall& call, const Error& error) {
  call.responder->reject(error.message);
  return true;
}

}  // namespace host
