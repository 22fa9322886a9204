#include "host/services/tray_service.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <gtk/gtkx.h>

#include "bare_app.h"
#include "host/gerror_out.h"
#include "host/gobject_ptr.h"
#include "private_desktop.h"

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;
using private_desktop::run_until;

using host::GCharPtr;
using host::GErrorPtr;
using host::GObjectPtr;
using host::VariantPtr;
using NodeInfoPtr = host::BoxedPtr<GDBusNodeInfo, g_dbus_node_info_ref, g_dbus_node_info_unref>;

// The bus name the tests expect the item to take: the prefix, this process's id and 1. For
// example, pid 4321 gives org.kde.StatusNotifierItem-4321-1.
const std::string kItemName = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";

// A D-Bus answer, or the error's text. Asynchronous, so the loop keeps
// serving the tray while the call is out.
struct Reply {
  // Null when the call failed, because the finish call returns no value on an error.
  VariantPtr value;
  // Empty on success; "no answer" when the loop gave up before the callback ran.
  std::string error;
};

// `parameters` is a floating GVariant that the call consumes, so each one must be freshly built.
// D-Bus is given a 5000 ms timeout and the loop waits up to 6000 ms, so a slow tray normally shows
// up as the D-Bus timeout error. "no answer" marks only a loop that never delivered the callback.
Reply call(GDBusConnection* connection, const std::string& destination, const char* path,
           const char* interface, const char* method, GVariant* parameters) {
  // Lives on this frame and reaches the callback through the user-data pointer. The callback fills
  // reply before it sets done, so run_until never sees done with a half-filled reply.
  struct Pending {
    bool done = false;
    Reply reply;
  } pending;
  g_dbus_connection_call(
      connection, destination.c_str(), path, interface, method, parameters, nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* waiting = static_cast<Pending*>(data);
        GErrorPtr error;
        // adopt takes the reference that the finish call hands back; on failure that is null and
        // error is set instead.
        waiting->reply.value = VariantPtr::adopt(
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, host::out(error)));
        if (error) waiting->reply.error = error->message;
        waiting->done = true;
      },
      &pending);
  // 6000 ms is past the call's own 5000 ms timeout, leaving room for the D-Bus error to arrive
  // first.
  if (!run_until([&] { return pending.done; }, 6000ms)) pending.reply.error = "no answer";
  return std::move(pending.reply);
}

// Every member of an a{sv} as GVariant's own text with its type where that
// is not plain ("'Sound'", "1", "true", "objectpath '/MenuBar'").
std::map<std::string, std::string> printed(GVariant* dictionary) {
  std::map<std::string, std::string> out;
  GVariantIter iter;
  g_variant_iter_init(&iter, dictionary);
  const char* key = nullptr;
  GVariant* value = nullptr;
  // "{&sv}" borrows the key from the dictionary but returns a new reference for value, which
  // `owned` drops at the end of each pass.
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
    const auto owned = VariantPtr::adopt(value);
    // TRUE adds type annotations only where the text alone would be ambiguous. So an object path
    // prints as "objectpath '/MenuBar'" while a string prints as "'Sound'".
    const GCharPtr text(g_variant_print(value, TRUE));
    // A repeated key keeps its last value.
    out[key] = text.get();
  }
  return out;
}

// A panel's StatusNotifierWatcher on a connection of its own: records which
// items register and which menu updates it hears.
class TestWatcher {
 public:
  // stop() returns at once when there is no connection, so a watcher that a test already stopped,
  // or never started, is destroyed without a second teardown.
  ~TestWatcher() { stop(); }

  ::testing::AssertionResult start() {
    // One GError serves every step below; each failure returns before it can be reused.
    GErrorPtr error;
    // A private connection rather than the shared session bus, so stop() can close it and release
    // everything it held without touching the service's own connection. MESSAGE_BUS_CONNECTION
    // makes it register with the bus and get a unique name.
    connection_ = GObjectPtr<GDBusConnection>::adopt(g_dbus_connection_new_for_address_sync(
        std::getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, host::out(error)));
    if (!connection_) return failure("cannot connect", error);
    // The interface declares only RegisterStatusNotifierItem with one string in-argument; any
    // other watcher method or property the tray asks for is left to GDBus to reject.
    const auto info = NodeInfoPtr::adopt(g_dbus_node_info_new_for_xml(
        "<node><interface name='org.kde.StatusNotifierWatcher'>"
        "<method name='RegisterStatusNotifierItem'><arg name='service' type='s' "
        "direction='in'/></method>"
        "</interface></node>",
        host::out(error)));
    if (!info) return failure("bad interface", error);
    // Static, so one table serves every watcher; the instance comes through the user-data pointer
    // registered below.
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const char*, const char*, const char*, const char*,
           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
          auto* self = static_cast<TestWatcher*>(data);
          // Every call is timed, refused ones included, so a test can measure the waits between
          // retries.
          self->asked_at.push_back(std::chrono::steady_clock::now());
          // Each refusal uses up one count; with refusals_left at 3, the fourth ask is the first
          // one accepted.
          if (self->refusals_left > 0) {
            --self->refusals_left;
            // What the bus answers while the watcher owns its name but does
            // not serve its object yet.
            return g_dbus_method_invocation_return_dbus_error(
                invocation, "org.freedesktop.DBus.Error.UnknownObject",
                "No such object path '/StatusNotifierWatcher'");
          }
          const char* service = nullptr;
          // "&s" borrows the string from parameters, so it is copied into registered before
          // parameters goes away.
          g_variant_get(parameters, "(&s)", &service);
          self->registered.emplace_back(service);
          // A null value answers with an empty tuple, matching a method that has no out-arguments.
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr,
        nullptr,
        {}};
    // The object goes up before the name is owned, so a tray that reacts to the name appearing
    // finds the method already served, unless refusals are set.
    registration_ = g_dbus_connection_register_object(connection_.get(), "/StatusNotifierWatcher",
                                                      info.get()->interfaces[0], &vtable, this,
                                                      nullptr, host::out(error));
    // GDBus returns 0 for a failed export, and stop() uses that same 0 to skip unregistering.
    if (registration_ == 0) return failure("cannot export", error);
    // Sender and object are left open, so broadcasts from any item's menu at /MenuBar are heard on
    // this connection.
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        connection_.get(), nullptr, "com.canonical.dbusmenu", nullptr, "/MenuBar", nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char* member,
           GVariant* parameters, gpointer data) {
          auto* self = static_cast<TestWatcher*>(data);
          // parameters is only borrowed by the callback, so it is retained before being stored.
          if (g_strcmp0(member, "ItemsPropertiesUpdated") == 0)
            self->menu_updates.push_back(VariantPtr::retain(parameters));
          if (g_strcmp0(member, "LayoutUpdated") == 0) {
            guint32 revision = 0;
            gint32 parent = 0;
            // LayoutUpdated carries the new revision and the id of the item under which the layout
            // changed.
            g_variant_get(parameters, "(ui)", &revision, &parent);
            self->layout_updates.emplace_back(revision, parent);
          }
        },
        this, nullptr));
    // Only member names are kept from item signals, for example "NewToolTip" after set_tooltip.
    subscriptions_.push_back(g_dbus_connection_signal_subscribe(
        connection_.get(), nullptr, "org.kde.StatusNotifierItem", nullptr, "/StatusNotifierItem",
        nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char* member, GVariant*,
           gpointer data) { static_cast<TestWatcher*>(data)->item_signals.emplace_back(member); },
        this, nullptr));
    // Owned last, once everything a tray might call is in place. With no queue or replace flags
    // and no name-lost handler, a name already taken leaves owned_ false until run_until gives up.
    owner_ = g_bus_own_name_on_connection(
        connection_.get(), "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer data) {
          static_cast<TestWatcher*>(data)->owned_ = true;
        },
        nullptr, this, nullptr);
    if (!run_until([&] { return owned_; }))
      return ::testing::AssertionFailure() << "watcher name not owned";
    return ::testing::AssertionSuccess();
  }

  // Undoes start in reverse: the name first, then the signal subscriptions and the object, then
  // the connection itself.
  void stop() {
    if (!connection_) return;
    if (owner_) g_bus_unown_name(owner_);
    for (unsigned subscription : subscriptions_)
      g_dbus_connection_signal_unsubscribe(connection_.get(), subscription);
    subscriptions_.clear();
    if (registration_) g_dbus_connection_unregister_object(connection_.get(), registration_);
    // Closing the connection makes the bus drop this connection's unique name and every match it
    // held.
    g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
    connection_.reset();
  }

  // Used for the panel-side calls, so the tray sees them arrive from the watcher's own connection.
  GDBusConnection* connection() const { return connection_.get(); }

  // How many registrations to refuse before the first one taken.
  int refusals_left = 0;
  std::vector<std::chrono::steady_clock::time_point> asked_at;  // every registration's
  // Service names in the order their registrations were accepted; refused asks never appear here.
  std::vector<std::string> registered;
  std::vector<VariantPtr> menu_updates;                    // (a(ia{sv})a(ias)) each
  std::vector<std::pair<guint32, gint32>> layout_updates;  // (revision, parent) each
  std::vector<std::string> item_signals;                   // "NewToolTip", ...

 private:
  // error can be null when a step fails without filling it; the message then ends after the label.
  static ::testing::AssertionResult failure(const char* what, const GErrorPtr& error) {
    return ::testing::AssertionFailure() << what << ": " << (error ? error->message : "");
  }

  GObjectPtr<GDBusConnection> connection_;
  // 0 until the object is exported.
  unsigned registration_ = 0;
  std::vector<unsigned> subscriptions_;
  // 0 until ownership is requested.
  unsigned owner_ = 0;
  // Set only by the name-acquired callback and never cleared.
  bool owned_ = false;
};

// Builds a readable label from the event's kind, button and state. Any kind other than Click or
// DoubleClick reads "other", and any button other than Left or Right reads "middle". For example,
// {Click, Right, Released} gives "click right released".
std::string describe(const host::TrayIconEvent& event) {
  std::string out = event.kind == host::TrayIconEvent::Kind::Click         ? "click"
                    : event.kind == host::TrayIconEvent::Kind::DoubleClick ? "double click"
                                                                           : "other";
  out += event.button == host::MouseButton::Left    ? " left"
         : event.button == host::MouseButton::Right ? " right"
                                                    : " middle";
  out += event.state == host::ButtonState::Pressed ? " pressed" : " released";
  return out;
}

// The tray as the program builds it: "Show/Hide" with its accelerator hint,
// the check item "Sound" (checked) and "Quit".
class Tray : public ::testing::Test {
 protected:
  // An ASSERT in SetUp stops the test before its body runs, so no test touches the tray without
  // the desktop.
  void SetUp() override { ASSERT_TRUE(private_desktop::ensure()); }

  // Order is required: init first, since create_tray_icon refuses an uninitialised service; then
  // the items, then the menu built from them, then the icon that refers to the menu.
  void build_tray() {
    service_ = std::make_unique<host::TrayService>();
    ASSERT_TRUE(service_->init(app_).ok());
    host::MenuItemOptions toggle{
        .id = "toggle", .text = "Show/Hide", .accelerator = "ctrl+alt+space"};
    host::MenuItemOptions sound{.id = "sound", .text = "Sound", .check = true, .checked = true};
    host::MenuItemOptions quit{.id = "quit", .text = "Quit Tovali Mood Tracker"};
    std::vector<std::shared_ptr<host::MenuItem>> items;
    // The layout tests read these items back as ids 1, 2 and 3, in this order.
    for (auto* spec : {&toggle, &sound, &quit}) {
      auto item = service_->create_menu_item(*spec);
      ASSERT_TRUE(item.ok()) << item.error().message;
      items.push_back(item.value());
    }
    // Kept so tests can read and set the check item's state directly, outside D-Bus.
    sound_ = items[1];
    auto menu = service_->create_menu(items);
    ASSERT_TRUE(menu.ok()) << menu.error().message;

    host::TrayIconSettings settings;
    // Two pixels, so the byte order of each is seen.
    settings.icon = host::RgbaImage{2, 1, {10, 20, 30, 40, 50, 60, 70, 80}};
    settings.tooltip = "Tovali Mood Tracker";
    settings.menu = menu.value();
    // The check on app shows that the service hands handlers the same App it was initialised with.
    settings.on_menu_event = [this](host::App& app, const std::string& id) {
      EXPECT_EQ(&app, &app_);
      menu_events_.push_back(id);
    };
    settings.on_icon_event = [this](host::App& app, const host::TrayIconEvent& event) {
      EXPECT_EQ(&app, &app_);
      icon_events_.push_back(describe(event));
    };
    auto icon = service_->create_tray_icon(std::move(settings));
    ASSERT_TRUE(icon.ok()) << icon.error().message;
    icon_ = icon.value();
  }

  // Panel-side calls to the item's bus name; they need watcher_ started, since they go out on its
  // connection.
  Reply call_item(const char* method, GVariant* parameters) {
    return call(watcher_.connection(), kItemName, "/StatusNotifierItem",
                "org.kde.StatusNotifierItem", method, parameters);
  }
  Reply call_menu(const char* method, GVariant* parameters) {
    return call(watcher_.connection(), kItemName, "/MenuBar", "com.canonical.dbusmenu", method,
                parameters);
  }

  // The layout revision that GetLayout answers now.
  guint32 layout_revision() {
    // Parent 0 with depth 0 asks for the root alone and no property filter. The reply is
    // (u(ia{sv}av)), and child 0 is the revision.
    Reply reply =
        call_menu("GetLayout", g_variant_new("(ii@as)", 0, 0, g_variant_new_strv(nullptr, 0)));
    EXPECT_EQ(reply.error, "");
    guint32 revision = 0;
    // Stays 0 if the call failed, after the EXPECT above has recorded the failure.
    if (reply.value) g_variant_get_child(reply.value.get(), 0, "u", &revision);
    return revision;
  }

  // The menu's items as (id, properties) from GetLayout of the whole tree.
  std::vector<std::pair<int, std::map<std::string, std::string>>> layout_items() {
    // Depth -1 asks for the whole tree under the root.
    Reply reply =
        call_menu("GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    EXPECT_EQ(reply.error, "");
    std::vector<std::pair<int, std::map<std::string, std::string>>> items;
    if (!reply.value) return items;
    // Child 1 of the reply is the root node (ia{sv}av), and child 2 of the root is its array of
    // children, each boxed in a variant.
    const auto root = VariantPtr::adopt(g_variant_get_child_value(reply.value.get(), 1));
    const auto children = VariantPtr::adopt(g_variant_get_child_value(root.get(), 2));
    for (gsize i = 0; i < g_variant_n_children(children.get()); ++i) {
      const auto boxed = VariantPtr::adopt(g_variant_get_child_value(children.get(), i));
      const auto child = VariantPtr::adopt(g_variant_get_variant(boxed.get()));
      gint32 id = 0;
      g_variant_get_child(child.get(), 0, "i", &id);
      const auto properties = VariantPtr::adopt(g_variant_get_child_value(child.get(), 1));
      // Only direct children of the root are listed; deeper levels are not walked.
      items.emplace_back(id, printed(properties.get()));
    }
    return items;
  }

  // The App passed to init, which handlers compare against.
  bare_app::BareApp app_;
  TestWatcher watcher_;  // declared before the service, so it outlives it
  std::unique_ptr<host::TrayService> service_;
  std::shared_ptr<host::MenuItem> sound_;
  std::shared_ptr<host::TrayIcon> icon_;
  std::vector<std::string> menu_events_;
  std::vector<std::string> icon_events_;
};

// The watcher is up before the tray exists, so the item registers directly.
TEST_F(Tray, RegistersWithTheWatcherAndDescribesTheIcon) {
  ASSERT_TRUE(watcher_.start());
  build_tray();
  ASSERT_TRUE(run_until([&] { return !watcher_.registered.empty(); }));
  EXPECT_EQ(watcher_.registered, std::vector<std::string>{kItemName});

  // Properties.GetAll answers (a{sv},); child 0 is the dictionary.
  Reply reply = call(watcher_.connection(), kItemName, "/StatusNotifierItem",
                     "org.freedesktop.DBus.Properties", "GetAll",
                     g_variant_new("(s)", "org.kde.StatusNotifierItem"));
  ASSERT_EQ(reply.error, "");
  const auto all = VariantPtr::adopt(g_variant_get_child_value(reply.value.get(), 0));
  auto properties = printed(all.get());
  EXPECT_EQ(properties["Category"], "'ApplicationStatus'");
  EXPECT_EQ(properties["Id"], "'com.fernwick.app'");
  EXPECT_EQ(properties["Title"], "'Tovali Mood Tracker'");
  EXPECT_EQ(properties["Status"], "'Active'");
  EXPECT_EQ(properties["Menu"], "objectpath '/MenuBar'");
  EXPECT_EQ(properties["ItemIsMenu"], "false");
  // ToolTip is (icon name, icon pixmaps, title, text). The tooltip string fills the title, and the
  // text stays empty.
  EXPECT_EQ(properties["ToolTip"], "('', @a(iiay) [], 'Tovali Mood Tracker', '')");
  // ARGB, alpha first, in network byte order.
  EXPECT_EQ(properties["IconPixmap"],
            "[(2, 1, [byte 0x28, 0x0a, 0x14, 0x1e, 0x50, 0x32, 0x3c, 0x46])]");
}

TEST_F(Tray, ANewTooltipIsAnnouncedAndRead) {
  ASSERT_TRUE(watcher_.start());
  build_tray();
  ASSERT_TRUE(run_until([&] { return !watcher_.registered.empty(); }));
  // The new tooltip must be announced with NewToolTip and also be readable through Properties.Get.
  ASSERT_TRUE(icon_->set_tooltip("Sounds off").ok());
  ASSERT_TRUE(run_until([&] { return !watcher_.item_signals.empty(); }));
  // Exactly one item signal: setting the tooltip announces nothing else.
  EXPECT_EQ(watcher_.item_signals, std::vector<std::string>{"NewToolTip"});

  Reply reply = call(watcher_.connection(), kItemName, "/StatusNotifierItem",
                     "org.freedesktop.DBus.Properties", "Get",
                     g_variant_new("(ss)", "org.kde.StatusNotifierItem", "ToolTip"));
  ASSERT_EQ(reply.error, "");
  // Get answers (v,), so the value is unwrapped from the tuple and then from the variant.
  const auto boxed = VariantPtr::adopt(g_variant_get_child_value(reply.value.get(), 0));
  const auto tooltip = VariantPtr::adopt(g_variant_get_variant(boxed.get()));
  const GCharPtr text(g_variant_print(tooltip.get(), TRUE));
  EXPECT_STREQ(text.get(), "('', @a(iiay) [], 'Sounds off', '')");
}

TEST_F(Tray, PanelClicksReachTheIconHandlerAsReleasedClicks) {
  ASSERT_TRUE(watcher_.start());
  build_tray();
  ASSERT_TRUE(run_until([&] { return !watcher_.registered.empty(); }));

  // Activate maps to a left click and SecondaryActivate to a middle click, both reported as
  // released. Scroll produces no icon event.
  EXPECT_EQ(call_item("Activate", g_variant_new("(ii)", 5, 5)).error, "");
  EXPECT_EQ(call_item("SecondaryActivate", g_variant_new("(ii)", 5, 5)).error, "");
  EXPECT_EQ(call_item("Scroll", g_variant_new("(is)", 1, "vertical")).error, "");
  // Checked straight after the replies with no extra loop turn, so each handler has run before its
  // call is answered.
  EXPECT_EQ(icon_events_,
            (std::vector<std::string>{"click left released", "click middle released"}));
  EXPECT_TRUE(menu_events_.empty());
}

TEST_F(Tray, MenuLayoutShowsTheThreeItems) {
  ASSERT_TRUE(watcher_.start());
  build_tray();
  ASSERT_TRUE(run_until([&] { return !watcher_.registered.empty(); }));

  using Properties = std::map<std::string, std::string>;
  // The accelerator "ctrl+alt+space" is reported as shortcut [['Control', 'Alt', 'space']]. The
  // checked item carries toggle-type checkmark and toggle-state 1, and the plain items carry
  // neither.
  const std::vector<std::pair<int, Properties>> expected = {
      {1,
       {{"type", "'standard'"},
        {"label", "'Show/Hide'"},
        {"enabled", "true"},
        {"visible", "true"},
        {"shortcut", "[['Control', 'Alt', 'space']]"}}},
      {2,
       {{"type", "'standard'"},
        {"label", "'Sound'"},
        {"enabled", "true"},
        {"visible", "true"},
        {"toggle-type", "'checkmark'"},
        {"toggle-state", "1"}}},
      {3,
       {{"type", "'standard'"},
        {"label", "'Quit Tovali Mood Tracker'"},
        {"enabled", "true"},
        {"visible", "true"}}},
  };
  EXPECT_EQ(layout_items(), expected);

  // GetProperty(id, name) answers (v,).
  Reply label = call_menu("GetProperty", g_variant_new("(is)", 3, "label"));
  ASSERT_EQ(label.error, "");
  const auto boxed = VariantPtr::adopt(g_variant_get_child_value(label.value.get(), 0));
  const auto text = VariantPtr::adopt(g_variant_get_variant(boxed.get()));
  EXPECT_STREQ(g_variant_get_string(text.get(), nullptr), "Quit Tovali Mood Tracker");
  // A parent id that names no item is an error rather than an empty layout.
  EXPECT_NE(
      call_menu("GetLayout", g_variant_new("(ii@as)", 9, -1, g_variant_new_strv(nullptr, 0))).error,
      "");
}

TEST_F(Tray, ClickedEventChoosesTheItemAndSetCheckedDoesNotChooseIt) {
  ASSERT_TRUE(watcher_.start());
  build_tray();
  ASSERT_TRUE(run_until([&] { return !watcher_.registered.empty(); }));
  // Reads the state through a fresh GetLayout, so it shows what a panel would see, and returns
  // "missing" if id 2 is absent.
  auto toggle_state_of_sound = [&] {
    for (const auto& [id, properties] : layout_items())
      if (id == 2) return properties.at("toggle-state");
    return std::string("missing");
  };

  // A click on a check item flips it, as a check menu item does.
  ASSERT_EQ(
      call_menu("Event", g_variant_new("(isvu)", 2, "clicked", g_variant_new_string(""), 0u)).error,
      "");
  // Event(2, "clicked", '', 0) reaches on_menu_event with the item's own id "sound" and flips its
  // check from on to off.
  EXPECT_EQ(menu_events_, std::vector<std::string>{"sound"});
  ASSERT_TRUE(sound_->is_checked().ok());
  EXPECT_FALSE(sound_->is_checked().value());
  EXPECT_EQ(toggle_state_of_sound(), "0");

  // What the program does with the new value: the handler is not called again.
  ASSERT_TRUE(sound_->set_checked(true).ok());
  // set_checked changes what GetLayout reports without running the menu handler.
  EXPECT_EQ(toggle_state_of_sound(), "1");
  EXPECT_EQ(menu_events_, std::vector<std::string>{"sound"});

  // Panels that keep the layout hear each change.
  ASSERT_TRUE(run_until([&] { return watcher_.menu_updates.size() >= 2; }));
  std::vector<std::string> heard;
  for (const auto& update : watcher_.menu_updates) {
    const auto items = VariantPtr::adopt(g_variant_get_child_value(update.get(), 0));
    const auto first = VariantPtr::adopt(g_variant_get_child_value(items.get(), 0));
    gint32 id = 0;
    g_variant_get_child(first.get(), 0, "i", &id);
    const auto properties = VariantPtr::adopt(g_variant_get_child_value(first.get(), 1));
    heard.push_back(std::to_string(id) + ":" + printed(properties.get())["toggle-state"]);
  }
  // 2:0 comes from the click and 2:1 from set_checked.
  EXPECT_EQ(heard, (std::vector<std::string>{"2:0", "2:1"}));
  // Panels that cache the layout by its revision hear of each new one, under
  // the item that changed, and GetLayout answers the last they heard.
  ASSERT_TRUE(run_until([&] { return watcher_.layout_updates.size() >= 2; }));
  // Exactly two LayoutUpdated signals, both under parent 2, with strictly rising revisions.
  ASSERT_EQ(watcher_.layout_updates.size(), 2u);
  EXPECT_EQ(watcher_.layout_updates[0].second, 2);
  EXPECT_EQ(watcher_.layout_updates[1].second, 2);
  EXPECT_LT(watcher_.layout_updates[0].first, watcher_.layout_updates[1].first);
  EXPECT_EQ(layout_revision(), watcher_.layout_updates[1].first);

  // A click on id 3 runs the handler with "quit"; the following hover on id 1 adds nothing.
  ASSERT_EQ(
      call_menu("Event", g_variant_new("(isvu)", 3, "clicked", g_variant_new_string(""), 0u)).error,
      "");
  ASSERT_EQ(
      call_menu("Event", g_variant_new("(isvu)", 1, "hovered", g_variant_new_string(""), 0u)).error,
      "");
  EXPECT_EQ(menu_events_, (std::vector<std::string>{"sound", "quit"}));
  // An unknown item id is an error.
  EXPECT_NE(call_menu("Event", g_variant_new("(isvu)", 42, "clicked", g_variant_new_string(""), 0u))
                .error,
            "");
}

// The group calls answer per id: known ids get an answer and unknown ones are named. An error
// comes back only when no id in the group is known.
TEST_F(Tray, GroupCallsAnswerForTheKnownIdsAndNameTheUnknownOnes) {
  ASSERT_TRUE(watcher_.start());
  build_tray();
  ASSERT_TRUE(run_until([&] { return !watcher_.registered.empty(); }));

  const char* labels[] = {"label"};
  const gint32 known_and_unknown[] = {1, 9};
  // Each parameters value is built once and consumed by its single call.
  const struct {
    const char* method;
    GVariant* parameters;
    std::string answer;  // GVariant's text of the answer; empty for an error
    std::string error;   // a piece of the error's text
  } cases[] = {
      {"GetGroupProperties",
       g_variant_new(
           "(@ai@as)",
           g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, known_and_unknown, 2, sizeof(gint32)),
           g_variant_new_strv(labels, 1)),
       "([(1, {'label': <'Show/Hide'>})],)", ""},
      {"AboutToShow", g_variant_new("(i)", 1), "(false,)", ""},
      {"AboutToShow", g_variant_new("(i)", 9), "", "no menu item has the id 9"},
      {"AboutToShowGroup",
       g_variant_new("(@ai)", g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, known_and_unknown, 2,
                                                        sizeof(gint32))),
       "([], [9])", ""},
      {"EventGroup",
       g_variant_new_parsed("([(2, 'clicked', <''>, uint32 0), (42, 'clicked', <''>, 0)],)"),
       "([42],)", ""},
      {"EventGroup", g_variant_new_parsed("([(42, 'clicked', <''>, uint32 0)],)"), "",
       "none of the menu item ids is known"},
  };
  // Cases run in order, so the EventGroup click on id 2 is the only one that reaches the handler.
  for (const auto& c : cases) {
    Reply reply = call_menu(c.method, c.parameters);
    if (c.error.empty()) {
      ASSERT_EQ(reply.error, "") << c.method;
      // FALSE prints without type annotations, matching the short answers above.
      const GCharPtr text(g_variant_print(reply.value.get(), FALSE));
      EXPECT_EQ(text.get(), c.answer) << c.method;
    } else {
      EXPECT_NE(reply.error.find(c.error), std::string::npos) << c.method << ": " << reply.error;
    }
  }
  // Only the known click of the group chose an item.
  EXPECT_EQ(menu_events_, std::vector<std::string>{"sound"});
}

// The menu that GTK has popped up, or null.
GtkMenu* popped_up_menu() {
  // A popped-up GtkMenu lives in a toplevel of its own, so a mapped toplevel whose child is a menu
  // is a shown menu; the last one found wins. The list holds no references of its own, so only the
  // list is freed.
  GList* toplevels = gtk_window_list_toplevels();
  GtkMenu* found = nullptr;
  for (GList* node = toplevels; node; node = node->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(node->data));
    if (gtk_widget_get_mapped(GTK_WIDGET(node->data)) && child && GTK_IS_MENU(child))
      found = GTK_MENU(child);
  }
  g_list_free(toplevels);
  return found;
}

// Returns the last direct child whose label matches, or null if none does.
GtkWidget* menu_item_labelled(GtkMenu* menu, const char* label) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  GtkWidget* found = nullptr;
  for (GList* node = children; node; node = node->next)
    if (g_strcmp0(gtk_menu_item_get_label(GTK_MENU_ITEM(node->data)), label) == 0)
      found = GTK_WIDGET(node->data);
  g_list_free(children);
  return found;
}

TEST_F(Tray, ContextMenuPopsUpTheMenuWhereAChoiceReachesTheHandler) {
  ASSERT_TRUE(watcher_.start());
  build_tray();
  ASSERT_TRUE(run_until([&] { return !watcher_.registered.empty(); }));
  // Parks the pointer where the menu will be asked to appear.
  ASSERT_TRUE(private_desktop::run_command({"xdotool", "mousemove", "200", "200"}));

  // The check mark a panel click set is the one the popped-up menu shows.
  ASSERT_EQ(
      call_menu("Event", g_variant_new("(isvu)", 2, "clicked", g_variant_new_string(""), 0u)).error,
      "");
  // Cleared so that only the choice made in the popped-up menu is counted below.
  menu_events_.clear();

  // ContextMenu both pops up the menu and reports a right click, released.
  EXPECT_EQ(call_item("ContextMenu", g_variant_new("(ii)", 200, 200)).error, "");
  GtkMenu* menu = nullptr;
  ASSERT_TRUE(run_until([&] { return (menu = popped_up_menu()) != nullptr; }));
  GtkWidget* sound = menu_item_labelled(menu, "Sound");
  ASSERT_NE(sound, nullptr);
  // The popped-up menu reflects the state the D-Bus click set, so it was unchecked.
  EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(sound)));
  EXPECT_NE(menu_item_labelled(menu, "Show/Hide"), nullptr);

  // The user clicks "Quit Tovali Mood Tracker" in it.
  GtkWidget* quit = menu_item_labelled(menu, "Quit Tovali Mood Tracker");
  ASSERT_NE(quit, nullptr);
  // The item must be mapped before its window and allocation mean anything; the 100 ms lets the
  // menu settle into place.
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(quit); }));
  private_desktop::run_for(100ms);
  GtkAllocation allocation;
  gtk_widget_get_allocation(quit, &allocation);
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gtk_widget_get_window(quit), &x, &y);
  // Screen centre is the item window's origin plus the allocation offset plus half the size. For
  // example, origin (210, 190) with allocation (0, 40, 180×24) gives (300, 242).
  x += allocation.x + allocation.width / 2;
  y += allocation.y + allocation.height / 2;
  // The 0.2 s pause between the move and the click lets GTK see the pointer over the item before
  // the button press.
  ASSERT_TRUE(private_desktop::run_command({"xdotool", "mousemove", std::to_string(x),
                                            std::to_string(y), "sleep", "0.2", "click", "1"}));
  ASSERT_TRUE(run_until([&] { return !menu_events_.empty(); }));
  EXPECT_EQ(menu_events_, std::vector<std::string>{"quit"});
  EXPECT_EQ(icon_events_, std::vector<std::string>{"click right released"});
}

// An XEmbed system tray on its own X connection: it owns the tray
// selection and collects the icons that ask to be docked.
class FakeSystemTray {
 public:
  // A separate X connection from GDK's; if DISPLAY cannot be opened, x_ is null and start() fails.
  FakeSystemTray() : x_(XOpenDisplay(std::getenv("DISPLAY"))) {}
  ~FakeSystemTray() {
    if (x_) XCloseDisplay(x_);
  }

  // Takes _NET_SYSTEM_TRAY_S0 for a 1×1 window, then sends a MANAGER message to the root so
  // clients already watching learn a tray has appeared. Returns whether the selection is held once
  // the server has processed everything.
  bool start() {
    if (!x_) return false;
    window_ = XCreateSimpleWindow(x_, DefaultRootWindow(x_), 0, 0, 1, 1, 0, 0, 0);
    Atom selection = XInternAtom(x_, "_NET_SYSTEM_TRAY_S0", False);
    XSetSelectionOwner(x_, selection, window_, CurrentTime);
    XEvent announce{};
    announce.xclient.type = ClientMessage;
    announce.xclient.window = DefaultRootWindow(x_);
    announce.xclient.message_type = XInternAtom(x_, "MANAGER", False);
    announce.xclient.format = 32;
    announce.xclient.data.l[0] = CurrentTime;
    // MANAGER data: l[0] is the time, l[1] the selection atom and l[2] the owning window.
    announce.xclient.data.l[1] = static_cast<long>(selection);
    announce.xclient.data.l[2] = static_cast<long>(window_);
    XSendEvent(x_, DefaultRootWindow(x_), False, StructureNotifyMask, &announce);
    XSync(x_, False);
    return XGetSelectionOwner(x_, selection) == window_;
  }

  // The windows that asked to be docked so far.
  const std::vector<::Window>& dock_requests() {
    // Drains whatever events are queued now. Requests build up across calls, so the first dock
    // request stays at the front.
    const Atom opcode = XInternAtom(x_, "_NET_SYSTEM_TRAY_OPCODE", False);
    while (XPending(x_)) {
      XEvent event;
      XNextEvent(x_, &event);
      // Opcode 0 in l[1] is a dock request, and l[2] carries the icon's window.
      if (event.type == ClientMessage && event.xclient.message_type == opcode &&
          event.xclient.data.l[1] == 0)
        requests_.push_back(static_cast<::Window>(event.xclient.data.l[2]));
    }
    return requests_;
  }

  // The tray ends as a crash ends it: the icon's window, embedded in a window
  // of the tray, goes with the tray's windows, before the icon hears of it.
  void die_holding(::Window icon) {
    // Reparenting the icon into the tray's window makes the window's destruction take the icon
    // with it. Each sync fixes the order at the server.
    XReparentWindow(x_, icon, window_, 0, 0);
    XSync(x_, False);
    XDestroyWindow(x_, window_);
    XSync(x_, False);
  }

  // Whether the icon's window still exists: GTK destroys it when the status
  // icon is hidden.
  bool window_exists(::Window icon) {
    // The first sync delivers errors from earlier requests to the previous handler, not the silent
    // one installed next.
    XSync(x_, False);
    // Ignores the error a missing window raises, which Xlib's default handler would treat as
    // fatal.
    auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XWindowAttributes attributes;
    Status found = XGetWindowAttributes(x_, icon, &attributes);
    // Synced before restoring, so this request's error arrives while the silent handler is in
    // place.
    XSync(x_, False);
    XSetErrorHandler(previous);
    // XGetWindowAttributes returns 0 when the window is gone.
    return found != 0;
  }

 private:
  // Opened in the constructor and closed in the destructor.
  Display* x_;
  ::Window window_ = 0;
  std::vector<::Window> requests_;
};

// With no watcher, the item docks through XEmbed. Once a watcher takes the item, the XEmbed icon's
// window is destroyed.
TEST_F(Tray, WithoutAWatcherTheIconGoesToTheXEmbedTrayUntilAWatcherComes) {
  FakeSystemTray system_tray;
  ASSERT_TRUE(system_tray.start());
  build_tray();
  ASSERT_TRUE(run_until([&] { return !system_tray.dock_requests().empty(); }));
  const ::Window icon = system_tray.dock_requests().front();
  EXPECT_TRUE(system_tray.window_exists(icon));

  ASSERT_TRUE(watcher_.start());
  ASSERT_TRUE(run_until([&] { return !watcher_.registered.empty(); }));
  EXPECT_EQ(watcher_.registered, std::vector<std::string>{kItemName});
  EXPECT_TRUE(run_until([&] { return !system_tray.window_exists(icon); }));
}

// The dock request after stop() shows the XEmbed icon standing in while no watcher holds the item.
TEST_F(Tray, WhenTheWatcherGoesTheXEmbedIconStandsInUntilTheNextOneTakesTheItem) {
  FakeSystemTray system_tray;
  ASSERT_TRUE(system_tray.start());
  ASSERT_TRUE(watcher_.start());
  build_tray();
  ASSERT_TRUE(run_until([&] { return !watcher_.registered.empty(); }));

  // The panel ends (or restarts): the icon must not vanish from the desktop.
  watcher_.stop();
  ASSERT_TRUE(run_until([&] { return !system_tray.dock_requests().empty(); }));
  const ::Window icon = system_tray.dock_requests().front();

  TestWatcher next;
  ASSERT_TRUE(next.start());
  ASSERT_TRUE(run_until([&] { return !next.registered.empty(); }));
  EXPECT_EQ(next.registered, std::vector<std::string>{kItemName});
  EXPECT_TRUE(run_until([&] { return !system_tray.window_exists(icon); }));
  // Nothing from the first watcher's time undoes the second registration.
  private_desktop::run_for(300ms);
  EXPECT_FALSE(system_tray.window_exists(icon));
  // Exactly one dock request: the new watcher did not bring the XEmbed icon back.
  EXPECT_EQ(system_tray.dock_requests().size(), 1u);
}

TEST_F(Tray, AWatcherThatRefusesTheItemIsAskedAgainWhileTheXEmbedIconStandsIn) {
  FakeSystemTray system_tray;
  ASSERT_TRUE(system_tray.start());
  // Three refusals mean four asks in all, the last one accepted.
  watcher_.refusals_left = 3;
  ASSERT_TRUE(watcher_.start());
  build_tray();
  ASSERT_TRUE(run_until([&] { return !system_tray.dock_requests().empty(); }));
  const ::Window icon = system_tray.dock_requests().front();
  ASSERT_TRUE(run_until([&] { return !watcher_.registered.empty(); }));
  EXPECT_EQ(watcher_.registered, std::vector<std::string>{kItemName});
  ASSERT_EQ(watcher_.asked_at.size(), 4u);
  // The waits between the asks double from 0.1 s.
  for (std::size_t i = 1; i < watcher_.asked_at.size(); ++i) {
    // The lower bounds are 90, 180 and 360 ms, each 10% under the doubling waits of 100, 200 and
    // 400 ms.
    const auto least = std::chrono::milliseconds(90 << (i - 1));
    EXPECT_GE(watcher_.asked_at[i] - watcher_.asked_at[i - 1], least) << "wait " << i;
  }
  // Never both: the XEmbed icon goes once the watcher has the item.
  EXPECT_TRUE(run_until([&] { return !system_tray.window_exists(icon); }));
}

TEST_F(Tray, ASystemTrayThatDiesWithTheIconLeavesANewIconForTheNextOne) {
  auto first = std::make_unique<FakeSystemTray>();
  ASSERT_TRUE(first->start());
  build_tray();
  ASSERT_TRUE(run_until([&] { return !first->dock_requests().empty(); }));
  const ::Window icon = first->dock_requests().front();
  // The icon's window dies with the tray before the icon hears the tray is gone.
  first->die_holding(icon);
  // GDK hears of the icon's end and of the errors its requests met.
  private_desktop::run_for(300ms);

  FakeSystemTray next;
  ASSERT_TRUE(next.start());
  ASSERT_TRUE(run_until([&] { return !next.dock_requests().empty(); }));
  // back() is the newest request, made after the first tray died; it must be a live window, not
  // the old one.
  const ::Window again = next.dock_requests().back();
  EXPECT_NE(again, icon);
  EXPECT_TRUE(next.window_exists(again));
}

// The middle of a widget on the screen.
std::pair<int, int> screen_centre(GtkWidget* widget) {
  // A widget with its own window sits at that window's origin. A windowless widget's allocation is
  // relative to the window it draws in, so the allocation is added. For example, origin (300, 330)
  // and a 32×32 socket give (316, 346).
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  int x = 0;
  int y = 0;
  gdk_window_get_origin(gtk_widget_get_window(widget), &x, &y);
  if (!gtk_widget_get_has_window(widget)) {
    x += allocation.x;
    y += allocation.y;
  }
  return {x + allocation.width / 2, y + allocation.height / 2};
}

TEST_F(Tray, XEmbedIconReportsPressAndReleaseAndPopsTheMenuOnTheRightButton) {
  FakeSystemTray system_tray;
  ASSERT_TRUE(system_tray.start());
  build_tray();
  ASSERT_TRUE(run_until([&] { return !system_tray.dock_requests().empty(); }));

  // Docked the way a system tray does it: the icon's window in a socket.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // A socket of 32×32 at (300, 300) stands in for the tray's slot.
  GtkWidget* socket = gtk_socket_new();
  gtk_widget_set_size_request(socket, 32, 32);
  gtk_container_add(GTK_CONTAINER(window), socket);
  gtk_window_move(GTK_WINDOW(window), 300, 300);
  gtk_widget_show_all(window);
  // The icon's window from the first dock request is embedded in the socket, as a tray would embed
  // it.
  gtk_socket_add_id(GTK_SOCKET(socket), system_tray.dock_requests().front());
  ASSERT_TRUE(run_until([&] {
    GdkWindow* plug = gtk_socket_get_plug_window(GTK_SOCKET(socket));
    return plug && gdk_window_is_viewable(plug);
  }));
  // The 200 ms let the plug reach its final size before its centre is taken.
  private_desktop::run_for(200ms);
  auto [x, y] = screen_centre(socket);

  ASSERT_TRUE(private_desktop::run_command(
      {"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"}));
  ASSERT_TRUE(run_until([&] { return icon_events_.size() >= 2; }));
  // A left click reports both the press and the release and opens no menu.
  EXPECT_EQ(icon_events_, (std::vector<std::string>{"click left pressed", "click left released"}));
  EXPECT_EQ(popped_up_menu(), nullptr);

  icon_events_.clear();
  // The right button opens the menu on press. Only the press reaches the icon handler; the release
  // is not reported.
  ASSERT_TRUE(private_desktop::run_command({"xdotool", "mousedown", "3"}));
  GtkMenu* menu = nullptr;
  EXPECT_TRUE(run_until([&] { return (menu = popped_up_menu()) != nullptr; }));
  ASSERT_TRUE(private_desktop::run_command({"xdotool", "mouseup", "3"}));
  private_desktop::run_for(100ms);
  EXPECT_EQ(icon_events_, std::vector<std::string>{"click right pressed"});
  // The menu is closed and the window destroyed so nothing stays mapped after the test.
  if (menu) gtk_menu_popdown(menu);
  gtk_widget_destroy(window);
}

TEST_F(Tray, AWatcherPresentAtStartKeepsTheXEmbedIconAway) {
  FakeSystemTray system_tray;
  ASSERT_TRUE(system_tray.start());
  ASSERT_TRUE(watcher_.start());
  build_tray();
  ASSERT_TRUE(run_until([&] { return !watcher_.registered.empty(); }));
  // After 300 ms with a watcher present from the start, no icon has asked to dock.
  private_desktop::run_for(300ms);
  EXPECT_TRUE(system_tray.dock_requests().empty());
}

TEST_F(Tray, RefusesWhatCannotBeBuilt) {
  service_ = std::make_unique<host::TrayService>();
  host::TrayIconSettings settings;
  // Any create call made before init is refused with this message.
  auto early = service_->create_tray_icon(settings);
  ASSERT_FALSE(early.ok());
  EXPECT_EQ(early.error().message, "tray service is not initialised");
  ASSERT_TRUE(service_->init(app_).ok());

  // The bad key is reported inside nested labels: the item, the accelerator and the shortcut text.
  auto bad_hint = service_->create_menu_item(
      {.id = "toggle", .text = "Show/Hide", .accelerator = "ctrl+alt+nosuchkey"});
  ASSERT_FALSE(bad_hint.ok());
  EXPECT_EQ(bad_hint.error().message,
            "menu item toggle: menu item accelerator: shortcut \"ctrl+alt+nosuchkey\": unknown key "
            "\"nosuchkey\"");

  auto plain = service_->create_menu_item({.id = "quit", .text = "Quit"});
  ASSERT_TRUE(plain.ok());
  // set_checked works only on items created as check items.
  auto set = plain.value()->set_checked(true);
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error().message, "menu item quit is not a check item");

  auto first = service_->create_menu({plain.value()});
  ASSERT_TRUE(first.ok());
  // An item can belong to only one menu, so the second create_menu with it fails.
  auto again = service_->create_menu({plain.value()});
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message, "menu item quit is already in a menu");
}

}  // namespace
