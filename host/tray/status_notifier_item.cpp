/*
 * Serves one tray icon over D-Bus: the exported object answers property reads from description_
 * and forwards clicks to handlers_. Two asynchronous conditions come from GDBus callbacks: owning
 * bus_name_ and a watcher being present. Only when both hold does register_when_ready send
 * RegisterStatusNotifierItem. A refusal schedules a retry through a GLib timeout, while a lost
 * name or vanished watcher cancels the pending call and the timer. set_registered reports each
 * change of the outcome to the registration_changed handler.
 */
#include "host/tray/status_notifier_item.h"

#include <unistd.h>

#include <utility>
#include <vector>

#include "host/gerror_out.h"
#include "host/gobject_ptr.h"

namespace host {

namespace {

constexpr const char* kInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// Every property is read-only and is read through on_get_property; the New* signals carry no
// values except NewStatus, so panels fetch the property again.
constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <method name="Activate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="SecondaryActivate">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="ContextMenu">
      <arg name="x" type="i" direction="in"/>
      <arg name="y" type="i" direction="in"/>
    </method>
    <method name="Scroll">
      <arg name="delta" type="i" direction="in"/>
      <arg name="orientation" type="s" direction="in"/>
    </method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus">
      <arg name="status" type="s"/>
    </signal>
  </interface>
</node>
)xml";

// The item's pixels are ARGB32 words in network byte order: the bytes of a
// pixel are alpha, red, green, blue, and the alpha is straight.
GVariant* pixmap_variant(const RgbaImage& image) {
  // Reorders each pixel from RGBA to ARGB. For example, bytes 10, 20, 30, 255 become 255, 10, 20,
  // 30.
  std::vector<std::uint8_t> argb(image.rgba.size());
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    argb[i] = image.rgba[i + 3];
    argb[i + 1] = image.rgba[i];
    argb[i + 2] = image.rgba[i + 1];
    argb[i + 3] = image.rgba[i + 2];
  }
  GVariantBuilder pixmaps;
  g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
  // An empty image exports an empty pixmap array rather than a 0×0 entry.
  if (!argb.empty())
    g_variant_builder_add(
        &pixmaps, "(ii@ay)", static_cast<gint32>(image.width), static_cast<gint32>(image.height),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
  return g_variant_builder_end(&pixmaps);
}

}  // namespace

// The object is exported before the name is requested, so it is already there when a watcher looks
// the name up.
Result<std::unique_ptr<StatusNotifierItem>> StatusNotifierItem::export_item(
    GDBusConnection* connection, int number, Description description, Handlers handlers) {
  std::unique_ptr<StatusNotifierItem> item(new StatusNotifierItem());
  item->connection_ = GObjectPtr<GDBusConnection>::retain(connection);
  item->description_ = std::move(description);
  item->handlers_ = std::move(handlers);
  // With pid 4242 and number 2 the name is "org.kde.StatusNotifierItem-4242-2". The number keeps
  // several icons of one process apart.
  item->bus_name_ =
      "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(number);

  static const GDBusInterfaceVTable vtable = {
      &StatusNotifierItem::on_method_call, &StatusNotifierItem::on_get_property, nullptr, {}};
  if (auto exported = item->exported_object_.export_object(
          connection, kObjectPath, kIntrospection, kInterface, vtable, item.get(), "tray item");
      !exported)
    return exported.error();

  // Both callbacks get the raw item pointer; the destructor unowns the name and unwatches the
  // watcher before the item goes.
  item->name_owner_ =
      g_bus_own_name_on_connection(connection, item->bus_name_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                   &StatusNotifierItem::on_name_acquired,
                                   &StatusNotifierItem::on_name_lost, item.get(), nullptr);
  item->watcher_watch_ =
      g_bus_watch_name_on_connection(connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                     &StatusNotifierItem::on_watcher_appeared,
                                     &StatusNotifierItem::on_watcher_vanished, item.get(), nullptr);
  return item;
}

StatusNotifierItem::~StatusNotifierItem() {
  // The timer and the pending call are stopped first because their callbacks hold this pointer. A
  // cancelled call's callback returns before it touches the item.
  cancel_retry();
  cancel_registration();
  if (watcher_watch_ != 0) g_bus_unwatch_name(watcher_watch_);
  if (name_owner_ != 0) g_bus_unown_name(name_owner_);
  // exported_object_ takes the object off the bus after this.
}

void StatusNotifierItem::set_tooltip(std::string tooltip) {
  description_.tooltip = std::move(tooltip);
  // The signal has no arguments; panels respond by reading ToolTip again, which tooltip_variant
  // builds from the new text.
  g_dbus_connection_emit_signal(connection_.get(), nullptr, kObjectPath, kInterface, "NewToolTip",
                                nullptr, nullptr);
}

GVariant* StatusNotifierItem::tooltip_variant() const {
  // The tooltip structure is icon name, icon pixmaps, title and description; only the title is
  // filled, with the tooltip text.
  return g_variant_new("(s@a(iiay)ss)", "",
                       g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                       description_.tooltip.c_str(), "");
}

void StatusNotifierItem::on_method_call(GDBusConnection*, const char*, const char*, const char*,
                                        const char* method, GVariant* parameters,
                                        GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  const std::string name = method;
  // Scroll is acknowledged but does nothing.
  if (name == "Scroll") return g_dbus_method_invocation_return_value(invocation, nullptr);

  std::function<void(int, int)>* handler = nullptr;
  if (name == "Activate")
    handler = &self->handlers_.activate;
  else if (name == "SecondaryActivate")
    handler = &self->handlers_.secondary_activate;
  else if (name == "ContextMenu")
    handler = &self->handlers_.context_menu;
  else
    return g_dbus_method_invocation_return_error(
        invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s", method);
  gint32 x = 0;
  gint32 y = 0;
  // Activate, SecondaryActivate and ContextMenu all take two int32 coordinates, so one parse
  // serves the three.
  g_variant_get(parameters, "(ii)", &x, &y);
  // The panel has its answer before the program acts, which may end it.
  auto call = *handler;
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (call) call(x, y);
}

GVariant* StatusNotifierItem::on_get_property(GDBusConnection*, const char*, const char*,
                                              const char*, const char* property, GError** error,
                                              gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  const std::string name = property;
  // Category, Status and WindowId are fixed; the other values come from description_.
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(self->description_.id.c_str());
  if (name == "Title") return g_variant_new_string(self->description_.title.c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  // No themed icon: panels draw the pixmap.
  if (name == "IconName") return g_variant_new_string("");
  if (name == "IconPixmap") return pixmap_variant(self->description_.icon);
  if (name == "ToolTip") return self->tooltip_variant();
  if (name == "Menu") return g_variant_new_object_path(self->description_.menu_path.c_str());
  // False: a left click is the program's own, the menu comes on a right click.
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  // GDBus turns the set error into the reply to the panel's Get call.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

void StatusNotifierItem::on_name_acquired(GDBusConnection*, const char*, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  // Owning the name is half of what registration needs; register_when_ready waits for the watcher
  // as well.
  self->name_owned_ = true;
  self->register_when_ready();
}

void StatusNotifierItem::on_name_lost(GDBusConnection*, const char* name, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  self->name_owned_ = false;
  // Without the name the watcher cannot reach the item any more.
  if (self->registered_) g_printerr("tray: lost the bus name %s\n", name);
  self->cancel_retry();
  self->set_registered(false);
}

void StatusNotifierItem::on_watcher_appeared(GDBusConnection*, const char*, const char*,
                                             gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  self->watcher_present_ = true;
  // A new watcher starts the retry waits over and may log its own refusal once.
  self->retry_delays_.reset();
  self->refusal_told_ = false;
  self->register_when_ready();
}

void StatusNotifierItem::on_watcher_vanished(GDBusConnection*, const char*, gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  self->watcher_present_ = false;
  self->cancel_retry();
  // A call still pending to the old watcher is cancelled, so its late reply cannot change the
  // state.
  self->cancel_registration();
  self->set_registered(false);
}

void StatusNotifierItem::register_when_ready() {
  // The watcher looks the name up when it is registered, so it must be ours
  // first.
  if (!name_owned_ || !watcher_present_) return;
  // Any earlier timer or call is dropped, so at most one registration call is in flight at a time.
  cancel_retry();
  cancel_registration();
  pending_registration_ = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
  g_dbus_connection_call(connection_.get(), kWatcherName, kWatcherPath, kWatcherName,
                         "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, pending_registration_.get(),
                         &StatusNotifierItem::on_registered, this);
}

void StatusNotifierItem::cancel_registration() {
  if (!pending_registration_) return;
  g_cancellable_cancel(pending_registration_.get());
  pending_registration_.reset();
}

void StatusNotifierItem::on_registered(GObject* connection, GAsyncResult* result, gpointer data) {
  GErrorPtr error;
  // The reply carries nothing; only its error matters.
  const auto reply = VariantPtr::adopt(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(connection), result, out(error)));
  // A cancelled call belongs to an item that is gone or to a watcher that
  // went away; a newer call, if any, speaks for the present one.
  if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
  auto* self = static_cast<StatusNotifierItem*>(data);
  self->pending_registration_.reset();
  if (error) {
    if (!self->refusal_told_)
      g_printerr("tray: the status notifier watcher refused the icon, asking again: %s\n",
                 error->message);
    self->refusal_told_ = true;
    // The XEmbed icon stands in meanwhile.
    self->set_registered(false);
    self->retry_later();
    return;
  }
  self->retry_delays_.reset();
  // The name may have been lost while the call was on its way; that path does not cancel it, so
  // success counts only if both conditions still hold.
  self->set_registered(self->watcher_present_ && self->name_owned_);
}

void StatusNotifierItem::retry_later() {
  // Retries stop while either condition is missing; on_name_acquired or on_watcher_appeared starts
  // registration again.
  if (!name_owned_ || !watcher_present_) return;
  cancel_retry();
  const auto wait = retry_delays_.next();
  // g_timeout_add takes milliseconds, so the delay's count is used directly.
  retry_source_ =
      g_timeout_add(static_cast<guint>(wait.count()), &StatusNotifierItem::on_retry, this);
}

gboolean StatusNotifierItem::on_retry(gpointer data) {
  auto* self = static_cast<StatusNotifierItem*>(data);
  // The id is cleared first so that cancel_retry, called from register_when_ready, does not remove
  // the source that is ending by returning G_SOURCE_REMOVE.
  self->retry_source_ = 0;
  self->register_when_ready();
  return G_SOURCE_REMOVE;
}

void StatusNotifierItem::cancel_retry() {
  if (retry_source_ == 0) return;
  g_source_remove(retry_source_);
  retry_source_ = 0;
}

void StatusNotifierItem::set_registered(bool registered) {
  // The first call always reaches the handler, even when it reports false, so the owner learns
  // early that no watcher has the item. After that only real changes are reported.
  if (registered == registered_ && first_report_done_) return;
  registered_ = registered;
  first_report_done_ = true;
  if (handlers_.registration_changed) handlers_.registration_changed(registered);
}

}  // namespace host
