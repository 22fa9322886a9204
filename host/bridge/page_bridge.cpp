#include "host/bridge/page_bridge.h"

#include <atomic>
#include <cstdint>
#include <utility>

#include "host/bridge/main_thread.h"
#include "host/core/json_args.h"

namespace host {

namespace {

constexpr const char* kHandlerName = "host";

// Every answer reaches the page as its JSON text, which the page parses
// once in its own process: postMessage's promise fulfils with the value, as
// if the host had sent the value itself. Without this the main thread would
// parse each answer into script objects only to serialise them again for the
// web process.
constexpr const char* kAnswerParsingScript = R"JS((() => {
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.host;
  if (!handler) return;
  const prototype = Object.getPrototypeOf(handler);
  const send = prototype.postMessage;
  Object.defineProperty(prototype, "postMessage", {
    value: function postMessage(text) { return send.call(this, text).then(JSON.parse); },
    configurable: true,
    writable: true,
  });
})();)JS";

using ScriptReplyPtr = BoxedPtr<WebKitScriptMessageReply, webkit_script_message_reply_ref,
                                webkit_script_message_reply_unref>;

// A script string's length in UTF-16 code units, read from the value
// without converting it.
std::size_t script_string_length(JSCValue* text) {
  auto length = GObjectPtr<JSCValue>::adopt(jsc_value_object_get_property(text, "length"));
  if (!length || !jsc_value_is_number(length.get())) return SIZE_MAX;
  const double units = jsc_value_to_double(length.get());
  return units >= 0 && units < double(SIZE_MAX) ? static_cast<std::size_t>(units) : SIZE_MAX;
}

// The UTF-16 code units that well-formed UTF-8 text stands for: one per
// character, two for one above U+FFFF.
std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  for (char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) ++units;
    if (byte >= 0xF0) ++units;
  }
  return units;
}

Error message_too_long() {
  return json_args::invalid(
      "postMessage", "message",
      "longer than " + std::to_string(json_args::kMaxPageTextBytes) + " bytes (32 MiB)");
}

std::string dump_json(const Json& value) {
  // Replaces broken UTF-8 instead of throwing: a payload from native code
  // must never take the main loop down.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The reply's error message is a C string: a NUL inside the text would end
// it early and name something else than what was refused.
std::string error_for_page(std::string_view message) {
  std::string text;
  text.reserve(message.size());
  for (char c : message) {
    if (c == '\0')
      text += "\\u0000";
    else
      text += c;
  }
  return text;
}

void reply_error(WebKitScriptMessageReply* reply, std::string_view message) {
  webkit_script_message_reply_return_error_message(reply, error_for_page(message).c_str());
}

// The promise of one postMessage call. The reply and the script context are
// main-thread objects: an answer from another thread travels there first,
// together with them, and they are released there.
class PageResponder : public Responder {
 public:
  PageResponder(std::string call_name, ScriptReplyPtr reply, GObjectPtr<JSCContext> context)
      : call_name_(json_args::shown_name(call_name)),
        pending_(new Pending{std::move(reply), std::move(context)}) {}

  ~PageResponder() override {
    if (!answered_.exchange(true))
      finish(std::move(pending_), std::nullopt, call_name_ + " was dropped without an answer");
  }

  void resolve(Json value) override { resolve_json_text(dump_json(value)); }

  void resolve_json_text(std::string text) override {
    if (answered_.exchange(true)) return;
    finish(std::move(pending_), std::move(text), {});
  }

  void reject(std::string message) override {
    if (answered_.exchange(true)) return;
    finish(std::move(pending_), std::nullopt, std::move(message));
  }

 private:
  struct Pending {
    ScriptReplyPtr reply;
    GObjectPtr<JSCContext> context;
  };

  static void finish(std::unique_ptr<Pending> pending, std::optional<std::string> json,
                     std::string error) {
    // std::function needs a copyable callable, so the pending answer rides
    // in a shared_ptr.
    std::shared_ptr<Pending> shared(std::move(pending));
    run_on_main_thread([shared, json = std::move(json), error = std::move(error)] {
      if (json) {
        // The answer travels as its text and the page's side of the bridge
        // parses it there (see kAnswerParsingScript): the main thread only
        // wraps the text, however large the answer.
        auto value =
            GObjectPtr<JSCValue>::adopt(jsc_value_new_string(shared->context.get(), json->c_str()));
        webkit_script_message_reply_return_value(shared->reply.get(), value.get());
      } else {
        reply_error(shared->reply.get(), error);
      }
    });
  }

  std::string call_name_;
  std::atomic<bool> answered_{false};
  std::unique_ptr<Pending> pending_;  // moved out by the one answer
};

class PageChannel : public Channel {
 public:
  PageChannel(std::weak_ptr<PageBridge> bridge, std::uint64_t id)
      : bridge_(std::move(bridge)), id_(id) {}

  void send(Json message) override {
    Json delivery = {{"kind", "channel"}, {"channel", id_}, {"message", std::move(message)}};
    run_on_main_thread([bridge = bridge_, delivery = std::move(delivery)] {
      if (auto live = bridge.lock()) live->deliver(delivery);
    });
  }

 private:
  std::weak_ptr<PageBridge> bridge_;
  std::uint64_t id_;
};

void add_start_script(WebKitUserContentManager* manager, const char* source,
                      WebKitUserContentInjectedFrames frames) {
  using UserScriptPtr =
      BoxedPtr<WebKitUserScript, webkit_user_script_ref, webkit_user_script_unref>;
  const auto script = UserScriptPtr::adopt(webkit_user_script_new(
      source, frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
}

}  // namespace

Result<PageMessage> parse_page_message(std::string_view text) {
  auto bounded = json_args::parse_bounded(text);
  if (!bounded) return make_error("malformed page message: " + bounded.error().message);
  Json parsed = std::move(*bounded);
  if (!parsed.is_object()) return make_error("malformed page message: not a JSON object");

  PageMessage message;
  auto kind = parsed.find("kind");
  if (kind == parsed.end() || !kind->is_string())
    return make_error("malformed page message: \"kind\" must be \"command\" or \"service\"");
  if (*kind == "command")
    message.kind = PageMessage::Kind::Command;
  else if (*kind == "service")
    message.kind = PageMessage::Kind::Service;
  else
    return make_error("malformed page message: \"kind\" must be \"command\" or \"service\"");

  auto name = parsed.find("name");
  if (name == parsed.end() || !name->is_string() || name->get_ref<const std::string&>().empty())
    return make_error("malformed page message: \"name\" must be a non-empty string");
  message.name = name->get<std::string>();

  auto args = parsed.find("args");
  if (args != parsed.end() && !args->is_null()) {
    if (!args->is_object())
      return make_error("malformed page message: \"args\" of " +
                        json_args::shown_name(message.name) + " must be an object");
    message.args = std::move(*args);
  }
  return message;
}

Result<void> check_message_length(std::size_t length) {
  // Every UTF-16 code unit takes at least one byte of UTF-8.
  if (length > json_args::kMaxPageTextBytes) return message_too_long();
  return {};
}

Result<void> check_message_text(std::size_t length, std::string_view utf8) {
  if (utf8.size() > json_args::kMaxPageTextBytes) return message_too_long();
  if (utf16_length(utf8) != length)
    return make_error("malformed page message: the text holds an unpaired UTF-16 surrogate");
  return {};
}

std::string label_script(std::string_view window_label, std::string_view webview_label) {
  return "window.__HOST__ = Object.freeze({ windowLabel: " + dump_json(Json(window_label)) +
         ", webviewLabel: " + dump_json(Json(webview_label)) + " });";
}

std::string delivery_script(const Json& message) {
  return "window.__hostDeliver && window.__hostDeliver(" + dump_json(message) + ")";
}

std::shared_ptr<PageBridge> PageBridge::create(std::string window_label, std::string webview_label,
                                               MessageHandler on_message) {
  return std::shared_ptr<PageBridge>(
      new PageBridge(std::move(window_label), std::move(webview_label), std::move(on_message)));
}

PageBridge::PageBridge(std::string window_label, std::string webview_label,
                       MessageHandler on_message)
    : window_label_(std::move(window_label)),
      webview_label_(std::move(webview_label)),
      on_message_(std::move(on_message)),
      content_manager_(
          GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new())) {
  webkit_user_content_manager_register_script_message_handler_with_reply(content_manager_.get(),
                                                                         kHandlerName, nullptr);
  const std::string labels = label_script(window_label_, webview_label_);
  add_start_script(content_manager_.get(), labels.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
  add_start_script(content_manager_.get(), kAnswerParsingScript,
                   WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
  message_signal_ =
      g_signal_connect(content_manager_.get(), "script-message-with-reply-received::host",
                       G_CALLBACK(on_script_message), this);
}

PageBridge::~PageBridge() {
  if (message_signal_) g_signal_handler_disconnect(content_manager_.get(), message_signal_);
  webkit_user_content_manager_unregister_script_message_handler(content_manager_.get(),
                                                                kHandlerName);
}

void PageBridge::detach() { view_ = nullptr; }

void PageBridge::deliver(const Json& message) {
  if (!view_) return;
  const std::string script = delivery_script(message);
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

std::shared_ptr<Channel> PageBridge::channel(std::uint64_t id) {
  return std::make_shared<PageChannel>(weak_from_this(), id);
}

gboolean PageBridge::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                       WebKitScriptMessageReply* reply, gpointer self) {
  auto* bridge = static_cast<PageBridge*>(self);
  auto held_reply = ScriptReplyPtr::retain(reply);
  auto context = GObjectPtr<JSCContext>::retain(jsc_value_get_context(value));

  if (!jsc_value_is_string(value)) {
    reply_error(reply, "malformed page message: postMessage takes the JSON text of one message");
    return TRUE;
  }
  // A text too long is refused by its length, before the main thread spends
  // anything on converting or parsing it.
  const std::size_t length = script_string_length(value);
  if (auto fits = check_message_length(length); !fits) {
    reply_error(reply, fits.error().message);
    return TRUE;
  }
  // The conversion with its length, so that a NUL inside the text cannot
  // end it early.
  auto bytes = BytesPtr::adopt(jsc_value_to_string_as_bytes(value));
  gsize size = 0;
  const auto* data =
      bytes ? static_cast<const char*>(g_bytes_get_data(bytes.get(), &size)) : nullptr;
  const std::string_view text(data ? data : "", data ? size : 0);
  if (auto whole = check_message_text(length, text); !whole) {
    reply_error(reply, whole.error().message);
    return TRUE;
  }
  auto message = parse_page_message(text);
  if (!message) {
    reply_error(reply, message.error().message);
    return TRUE;
  }
  auto responder =
      std::make_shared<PageResponder>(message->name, std::move(held_reply), std::move(context));
  bridge->on_message_(std::move(*message), std::move(responder));
  return TRUE;
}

}  // namespace host
