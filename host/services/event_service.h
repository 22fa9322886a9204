#pragma once
// The event service: which page listens for which event. A page's listeners
// are kept per window and end with its document; App::emit delivers one
// message per listener.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/app.h"
#include "host/application/page_events.h"
#include "host/core/permissions/operation_names.h"

namespace host {

class EventService : public Service, public PageEvents {
 public:
  std::string_view name() const override { return service_names::kEvent; }
  // event.listen {event, target} -> listener id (a new listener of
  // kWindowCoveredEvent hears its window's state at once); event.unlisten
  // {event, id} -> null; event.emit {event, payload} and event.emit_to
  // {target, event, payload} -> null.
  bool handle(App& app, ServiceCall& call) override;

  // The ids of the window's listeners for `event`, oldest first.
  std::vector<std::uint64_t> listeners(std::string_view window_label, std::string_view event) const;
  void deliver(App& app, std::string_view window_label, std::string_view event,
               const Json& payload) override;
  void forget_window(std::string_view window_label) override;

 private:
  struct Listener {
    std::uint64_t id;
    std::string event;
  };
  std::uint64_t next_id_ = 1;
  std::map<std::string, std::vector<Listener>, std::less<>> by_window_;  // main thread only
};

// The delivery of one event to one listener, as the page's bridge reads it.
Json event_delivery(std::string_view event, std::uint64_t listener_id, const Json& payload);

// Delivers `event` to every listener of the window labelled `window_label`.
void emit_to_window(App& app, std::string_view window_label, std::string_view event,
                    const Json& payload);

}  // namespace host
