#pragma once
// What the application asks of the service that keeps the pages' event
// listeners: App::emit goes through it, and a window's listeners end with
// its page. The first registered service that offers it serves the App.

#include <string_view>

#include "host/app.h"

namespace host {

// The event a window sends its own page when other windows come to cover
// all of it (payload true) and when some of it shows again (false); a page
// that starts listening hears the state at once. A page may pause what only
// costs while nobody can see it. Under a compositing manager a window is
// never covered (see CoverWatch), so the page hears false and nothing more.
inline constexpr std::string_view kWindowCoveredEvent = "window-covered";

class PageEvents {
 public:
  virtual ~PageEvents() = default;
  // Delivers `event` to every listener of the window labelled `window_label`.
  virtual void deliver(App& app, std::string_view window_label, std::string_view event,
                       const Json& payload) = 0;
  // The window's page is gone (a new document, or the window itself).
  virtual void forget_window(std::string_view window_label) = 0;
};

}  // namespace host
