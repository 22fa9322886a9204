/*
 * Keeps, per window label, the listeners its page registered, and turns page calls into
 * registrations, removals and emissions. A listen call takes the next id from one counter shared
 * by all windows and appends it to that window's list, so each list stays oldest first. deliver
 * looks the window up, collects the ids for the event and sends one event_delivery message per id.
 * emit_to goes through emit_to_window, which finds this service through the App, and forget_window
 * drops a window's whole list.
 */
#include "host/services/event_service.h"

#include <algorithm>

#include "host/application/host_window.h"
#include "host/core/json_args.h"
#include "host/services/service_answers.h"

namespace host {

// The listener id is carried with every delivery, so two listeners of the same event in one window
// each receive their own message.
Json event_delivery(std::string_view event, std::uint64_t listener_id, const Json& payload) {
  return {{"kind", "event"}, {"event", event}, {"id", listener_id}, {"payload", payload}};
}

void emit_to_window(App& app, std::string_view window_label, std::string_view event,
                    const Json& payload) {
  // Does nothing when the App holds no EventService, and the caller is not told that nothing was
  // delivered.
  if (auto* events = app.service<EventService>())
    events->deliver(app, window_label, event, payload);
}

void EventService::deliver(App& app, std::string_view window_label, std::string_view event,
                           const Json& payload) {
  auto window = find_host_window(app, window_label);
  // A label with no host window drops the event silently; emit_to still answers null.
  if (!window) return;
  // The ids are collected into a copy first, so delivery walks a snapshot rather than the live
  // list.
  for (auto id : listeners(window_label, event))
    window->deliver(event_delivery(event, id, payload));
}

std::vector<std::uint64_t> EventService::listeners(std::string_view window_label,
                                                   std::string_view event) const {
  std::vector<std::uint64_t> ids;
  auto found = by_window_.find(window_label);
  if (found == by_window_.end()) return ids;
  for (const auto& listener : found->second)
    if (listener.event == event) ids.push_back(listener.id);
  return ids;
}

void EventService::forget_window(std::string_view window_label) {
  auto found = by_window_.find(window_label);
  // Erasing by iterator after find avoids building a std::string key from the view; the
  // std::less<> comparator lets find take the view directly.
  if (found != by_window_.end()) by_window_.erase(found);
}

bool EventService::handle(App& app, ServiceCall& call) {
  const std::string subject = operation_subject(call);
  if (call.is(ops::event::kListen)) {
    auto event = json_args::string(call.args, subject, "event");
    if (!event) return reject_call(call, event.error());
    // Ids start at 1 and come from one counter for all windows, so no two listeners share an id,
    // even in different windows.
    const std::uint64_t id = next_id_++;
    by_window_[call.window_label].push_back({id, *event});
    // The id is answered before the covered-state delivery below is sent.
    call.responder->resolve(id);
    // Being covered is a state, not news: a page that starts listening while
    // its window is already covered would otherwise wait for a change that
    // may never come. The engine may run this delivery before the page has
    // read the answer above; the page's bridge keeps it until then.
    if (*event == kWindowCoveredEvent)
      if (auto window = find_host_window(app, call.window_label))
        window->deliver(event_delivery(*event, id, window->is_covered()));
    return true;
  }
  if (call.is(ops::event::kUnlisten)) {
    auto event = json_args::string(call.args, subject, "event");
    if (!event) return reject_call(call, event.error());
    auto id = json_args::u64(call.args, subject, "id");
    if (!id) return reject_call(call, id.error());
    auto found = by_window_.find(call.window_label);
    if (found != by_window_.end())
      std::erase_if(found->second, [&](const Listener& listener) {
        // Both id and event must match. An id of another event or another window is left alone,
        // and unlisten still answers null, so repeating it is harmless.
        return listener.id == *id && listener.event == *event;
      });
    call.responder->resolve(nullptr);
    return true;
  }
  if (call.is(ops::event::kEmit) || call.is(ops::event::kEmitTo)) {
    auto event = json_args::string(call.args, subject, "event");
    if (!event) return reject_call(call, event.error());
    // A missing payload becomes JSON null.
    const Json payload = call.args.value("payload", Json());
    if (call.is(ops::event::kEmit)) {
      // emit answers with whatever App::emit returns; emit_to below reaches one window only.
      answer(call, app.emit(*event, payload));
      return true;
    }
    // target is read only for emit_to and after event, so a bad event is the error reported even
    // when target is also missing.
    auto target = json_args::string(call.args, subject, "target");
    if (!target) return reject_call(call, target.error());
    emit_to_window(app, *target, *event, payload);
    call.responder->resolve(nullptr);
    return true;
  }
  // false tells the caller that this operation is not this service's.
  return false;
}

}  // namespace host
