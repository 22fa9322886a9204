/*
 * Sends desktop notifications over D-Bus when the host asks, never on page calls. show opens the
 * session bus, asks for the server's capabilities, escapes the body when body-markup is listed,
 * then calls Notify. Every server call goes through call_server with the same reply timeout and
 * the no-auto-start flag, so a server that is not running is not launched by the bus. init copies
 * the product name that show sends as the app name, so show relies on init having run.
 */
#include "host/services/notification_service.h"

#include <gio/gio.h>

#include "host/gerror_out.h"
#include "host/gobject_ptr.h"

namespace host {
namespace {

constexpr const char* kServerName = "org.freedesktop.Notifications";
constexpr const char* kServerPath = "/org/freedesktop/Notifications";
constexpr const char* kServerInterface = "org.freedesktop.Notifications";

Error bus_error(std::string_view what, const GError* error) {
  // A null GError is reported as "unknown error" rather than read.
  return make_error("notification: " + std::string(what) + ": " +
                    (error ? error->message : "unknown error"));
}

// A method call on the server that gives up after `timeout`.
Result<VariantPtr> call_server(GDBusConnection* bus, const char* method, GVariant* args,
                               const char* reply_type, std::chrono::milliseconds timeout) {
  GErrorPtr error;
  // The expected reply type makes GDBus refuse a reply of another shape, so callers unpack it
  // without checking. A floating args value is consumed by the call.
  auto reply = VariantPtr::adopt(g_dbus_connection_call_sync(
      bus, kServerName, kServerPath, kServerInterface, method, args, G_VARIANT_TYPE(reply_type),
      G_DBUS_CALL_FLAGS_NO_AUTO_START, static_cast<int>(timeout.count()), nullptr, out(error)));
  if (!reply) return bus_error(method, error.get());
  return reply;
}

bool server_parses_body_markup(GDBusConnection* bus, std::chrono::milliseconds timeout) {
  auto reply = call_server(bus, "GetCapabilities", nullptr, "(as)", timeout);
  // A server that does not answer is treated as one without markup, so the body goes plain and the
  // Notify call below meets the server on its own.
  if (!reply) return false;
  GVariantIter* raw_capabilities = nullptr;
  // The iterator is handed to the caller and freed by VariantIterPtr; "&s" borrows each string
  // from the reply, which lives until return.
  g_variant_get(reply.value().get(), "(as)", &raw_capabilities);
  const VariantIterPtr capabilities(raw_capabilities);
  bool markup = false;
  const char* capability = nullptr;
  while (g_variant_iter_next(capabilities.get(), "&s", &capability))
    if (std::string_view(capability) == "body-markup") markup = true;
  return markup;
}

}  // namespace

NotificationService::NotificationService(std::chrono::milliseconds reply_timeout)
    : reply_timeout_(reply_timeout) {}

Result<void> NotificationService::init(App& app) {
  app_name_ = app.context().configuration.product_name;
  return {};
}

bool NotificationService::handle(App& /*app*/, ServiceCall& /*call*/) { return false; }

Result<void> NotificationService::show(std::string_view title, std::string_view body) {
  GErrorPtr error;
  // The process's shared session connection; GDBus connections may be used
  // from any thread.
  auto bus =
      GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, out(error)));
  // g_bus_get_sync gives the shared connection with a new reference, which the adopting pointer
  // drops when show returns.
  if (!bus) return bus_error("no session bus", error.get());

  std::string shown_body(body);
  // The capabilities are asked on every show, at the cost of a second round trip each time.
  if (server_parses_body_markup(bus.get(), reply_timeout_)) {
    GCharPtr escaped(
        g_markup_escape_text(shown_body.data(), static_cast<gssize>(shown_body.size())));
    // Example: "a < b & c" becomes "a &lt; b &amp; c", which a markup-parsing server shows as the
    // original text.
    shown_body = escaped.get();
  }
  const std::string summary(title);
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints,
  // expire_timeout): a new notification that the server times out itself.
  GVariant* args = g_variant_new("(susssasa{sv}i)", app_name_.c_str(), 0u, "", summary.c_str(),
                                 shown_body.c_str(), &actions, &hints, -1);
  // g_variant_new takes the builders' contents, and the call consumes the floating args, so
  // nothing here is freed by hand. The notification id in the reply is not kept.
  auto reply = call_server(bus.get(), "Notify", args, "(u)", reply_timeout_);
  if (!reply) return reply.error();
  return {};
}

}  // namespace host
