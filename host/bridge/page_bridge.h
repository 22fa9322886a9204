#pragma once
// The page bridge of one window: the page's messages to the host (commands
// and service calls, answered through a promise) and the host's deliveries
// to the page (events and channel messages).
//
// Every window has its own WebKitUserContentManager, so a message always
// tells which window sent it. Main thread only, except where a member says
// "any thread".

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/app.h"
#include "host/gobject_ptr.h"

namespace host {

// One message from a page, as `window.webkit.messageHandlers.host.postMessage`
// carries it: {"kind":"command"|"service","name":...,"args":{...}}.
struct PageMessage {
  enum class Kind { Command, Service };
  Kind kind = Kind::Command;
  std::string name;
  Json args = Json::object();
};

// Reads a message's JSON text, all of it (a NUL byte is refused). A missing
// "args" is an empty object.
Result<PageMessage> parse_page_message(std::string_view text);

// The message text a page posted, as UTF-8, checked before anything reads
// it: a text longer than json_args::kMaxPageTextBytes is refused by its
// length alone, before it is converted, and a text holding an unpaired
// UTF-16 surrogate (which no UTF-8 can carry) is refused rather than cut
// short there. `length` is the text's length in UTF-16 code units, as the
// script sees it; `utf8` is the conversion, which ends early at such a
// surrogate.
Result<void> check_message_length(std::size_t length);
Result<void> check_message_text(std::size_t length, std::string_view utf8);

// The document-start script that tells the page its labels.
std::string label_script(std::string_view window_label, std::string_view webview_label);

// The script that hands `message` to the page's receiver; a page that has
// not installed one yet simply drops it.
std::string delivery_script(const Json& message);

class PageBridge : public std::enable_shared_from_this<PageBridge> {
 public:
  using MessageHandler = std::function<void(PageMessage message, ResponderPtr responder)>;

  // The bridge's content manager exists before its web view; `on_message`
  // receives every well-formed message (malformed ones are answered with an
  // error here).
  static std::shared_ptr<PageBridge> create(std::string window_label, std::string webview_label,
                                            MessageHandler on_message);
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  WebKitUserContentManager* content_manager() const { return content_manager_.get(); }

  // The view that shows the page; the bridge keeps no reference to it, and
  // forgets it when it is detached (the window is going away).
  void attach(WebKitWebView* view) { view_ = view; }
  void detach();

  // Evaluates the delivery of `message` in the page; dropped when the view is
  // gone or the page has no receiver yet.
  void deliver(const Json& message);

  // Any thread: a stream of {"kind":"channel","channel":id,"message":...}
  // deliveries to this page.
  std::shared_ptr<Channel> channel(std::uint64_t id);

 private:
  PageBridge(std::string window_label, std::string webview_label, MessageHandler on_message);
  static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self);

  std::string window_label_;
  std::string webview_label_;
  MessageHandler on_message_;
  GObjectPtr<WebKitUserContentManager> content_manager_;
  gulong message_signal_ = 0;
  WebKitWebView* view_ = nullptr;  // borrowed; the window owns the view
};

}  // namespace host
