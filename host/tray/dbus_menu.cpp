/*
 * Exports a flat tray menu on D-Bus with the com.canonical.dbusmenu interface. Id 0 is the root,
 * entry i has id i + 1, and there are no deeper levels. export_menu stores the entries and click
 * handler, then registers the object with the introspection XML and a vtable whose callbacks
 * receive the DbusMenu as user data. Incoming calls are dispatched by method name to member
 * handlers, which build GVariant replies from the current entries. update replaces one entry and
 * announces the change with ItemsPropertiesUpdated and then LayoutUpdated. Clicks reach on_click_
 * with the zero-based entry index, only after the reply has been sent.
 */
#include "host/tray/dbus_menu.h"

#include <algorithm>
#include <map>
#include <string_view>
#include <utility>

#include "host/gobject_ptr.h"

namespace host {

namespace {

constexpr const char* kInterface = "com.canonical.dbusmenu";

// The handlers below read their parameters with the exact signatures declared here. GDBus checks
// incoming arguments against these declarations before on_method_call runs.
constexpr const char* kIntrospection = R"xml(
<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg name="revision" type="u"/>
      <arg name="parent" type="i"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg name="id" type="i"/>
      <arg name="timestamp" type="u"/>
    </signal>
  </interface>
</node>
)xml";

using PropertyList = std::vector<std::pair<std::string, VariantPtr>>;

// An underscore marks the next letter as a mnemonic in dbusmenu labels;
// doubling it keeps the text as written.
std::string escaped_label(const std::string& text) {
  std::string out;
  // Example: "Save_as" becomes "Save__as", and "__" becomes "____".
  for (char c : text) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

// Every item is standard and visible. The checkmark pair appears only for check entries, and
// "shortcut" only when keys are given. The property set can therefore differ between two versions
// of one entry, and update relies on that to list removed names.
PropertyList entry_properties(const DbusMenuEntry& entry) {
  PropertyList list;
  list.emplace_back("type", VariantPtr::retain(g_variant_new_string("standard")));
  list.emplace_back("label",
                    VariantPtr::retain(g_variant_new_string(escaped_label(entry.label).c_str())));
  list.emplace_back("enabled", VariantPtr::retain(g_variant_new_boolean(entry.enabled)));
  list.emplace_back("visible", VariantPtr::retain(g_variant_new_boolean(TRUE)));
  if (entry.check) {
    list.emplace_back("toggle-type", VariantPtr::retain(g_variant_new_string("checkmark")));
    // The toggle state is sent as the integer 1 for checked and 0 for unchecked, not as a boolean.
    list.emplace_back("toggle-state",
                      VariantPtr::retain(g_variant_new_int32(entry.checked ? 1 : 0)));
  }
  if (!entry.shortcut.empty()) {
    // The shortcut is one key combination wrapped in an outer array: keys ["Control", "q"] are
    // sent as [["Control", "q"]].
    GVariantBuilder keys;
    g_variant_builder_init(&keys, G_VARIANT_TYPE("as"));
    for (const auto& key : entry.shortcut) g_variant_builder_add(&keys, "s", key.c_str());
    GVariantBuilder combinations;
    g_variant_builder_init(&combinations, G_VARIANT_TYPE("aas"));
    g_variant_builder_add_value(&combinations, g_variant_builder_end(&keys));
    list.emplace_back("shortcut", VariantPtr::retain(g_variant_builder_end(&combinations)));
  }
  return list;
}

// The root carries only children-display = submenu, which marks its children as a menu to open.
PropertyList root_properties() {
  PropertyList list;
  list.emplace_back("children-display", VariantPtr::retain(g_variant_new_string("submenu")));
  return list;
}

// An empty list of requested names means every property.
bool wanted(const std::vector<std::string>& names, const std::string& name) {
  return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

// "&s" borrows each string from the variant; emplace_back copies it into std::string, so the
// results outlive the variant.
std::vector<std::string> string_list(GVariant* strings) {
  std::vector<std::string> out;
  GVariantIter iter;
  g_variant_iter_init(&iter, strings);
  const char* text = nullptr;
  while (g_variant_iter_next(&iter, "&s", &text)) out.emplace_back(text);
  return out;
}

// Reads the int32 array in place and copies it out; an empty array gives a count of 0 and an empty
// vector.
std::vector<std::int32_t> id_list(GVariant* ids) {
  gsize count = 0;
  const auto* first = static_cast<const std::int32_t*>(
      g_variant_get_fixed_array(ids, &count, sizeof(std::int32_t)));
  return std::vector<std::int32_t>(first, first + count);
}

void return_unknown_id(GDBusMethodInvocation* invocation, std::int32_t id) {
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                        "no menu item has the id %d", id);
}

}  // namespace

Result<std::unique_ptr<DbusMenu>> DbusMenu::export_menu(GDBusConnection* connection,
                                                        std::string object_path,
                                                        std::vector<DbusMenuEntry> entries,
                                                        ClickHandler on_click) {
  std::unique_ptr<DbusMenu> menu(new DbusMenu());
  menu->connection_ = GObjectPtr<GDBusConnection>::retain(connection);
  menu->object_path_ = std::move(object_path);
  menu->entries_ = std::move(entries);
  menu->on_click_ = std::move(on_click);

  // The vtable is static so it outlives the registration. The set-property slot is null because
  // every property is read-only.
  static const GDBusInterfaceVTable vtable = {
      &DbusMenu::on_method_call, &DbusMenu::on_get_property, nullptr, {}};
  // The DbusMenu pointer becomes the callbacks' user data, so the menu must stay at this heap
  // address for as long as it is exported.
  if (auto exported = menu->exported_object_.export_object(
          connection, menu->object_path_, kIntrospection, kInterface, vtable, menu.get(), "menu");
      !exported)
    return exported.error();
  return menu;
}

DbusMenu::~DbusMenu() = default;

// An index past the end is ignored. The properties are built both before and after the swap so
// that names which vanished can be listed as removed.
void DbusMenu::update(std::size_t index, DbusMenuEntry entry) {
  if (index >= entries_.size()) return;
  const PropertyList before = entry_properties(entries_[index]);
  entries_[index] = std::move(entry);
  const PropertyList after = entry_properties(entries_[index]);
  ++revision_;
  // Ids are indexes shifted by one for the root: index 2 is id 3.
  const auto id = static_cast<std::int32_t>(index + 1);

  GVariantBuilder changed;
  g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
  for (const auto& [name, value] : after)
    g_variant_builder_add(&changed, "{sv}", name.c_str(), value.get());
  GVariantBuilder updated;
  g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
  // The entry's whole new property set is sent, not only the values that changed.
  g_variant_builder_add(&updated, "(i@a{sv})", id, g_variant_builder_end(&changed));

  // A property the item no longer has (a dropped accelerator hint) must be
  // named, or the panel keeps showing it.
  GVariantBuilder gone;
  g_variant_builder_init(&gone, G_VARIANT_TYPE("as"));
  bool any_gone = false;
  for (const auto& [name, value] : before) {
    bool kept = std::any_of(after.begin(), after.end(),
                            [&](const auto& property) { return property.first == name; });
    if (!kept) {
      g_variant_builder_add(&gone, "s", name.c_str());
      any_gone = true;
    }
  }
  GVariantBuilder removed;
  g_variant_builder_init(&removed, G_VARIANT_TYPE("a(ias)"));
  // When nothing was removed, the removed list goes out empty, and the unused builder is cleared
  // to free it.
  if (any_gone)
    g_variant_builder_add(&removed, "(i@as)", id, g_variant_builder_end(&gone));
  else
    g_variant_builder_clear(&gone);

  g_dbus_connection_emit_signal(
      connection_.get(), nullptr, object_path_.c_str(), kInterface, "ItemsPropertiesUpdated",
      g_variant_new("(@a(ia{sv})@a(ias))", g_variant_builder_end(&updated),
                    g_variant_builder_end(&removed)),
      nullptr);
  // The revision went up, and a revision nobody hears of leaves a panel
  // that caches the layout by it showing the old check mark.
  g_dbus_connection_emit_signal(connection_.get(), nullptr, object_path_.c_str(), kInterface,
                                "LayoutUpdated", g_variant_new("(ui)", revision_, id), nullptr);
}

// Valid ids run from 0 (the root) to entries_.size(). With 3 entries, ids 0 to 3 pass, while -1
// and 4 fail.
bool DbusMenu::has_id(std::int32_t id) const {
  return id >= 0 && static_cast<std::size_t>(id) <= entries_.size();
}

// Callers check has_id first. Id 0 reads the root's properties; any other id reads entries_[id -
// 1].
GVariant* DbusMenu::properties_of(std::int32_t id, const std::vector<std::string>& names) const {
  const PropertyList all =
      id == 0 ? root_properties() : entry_properties(entries_[static_cast<std::size_t>(id - 1)]);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  for (const auto& [name, value] : all)
    if (wanted(names, name)) g_variant_builder_add(&builder, "{sv}", name.c_str(), value.get());
  return g_variant_builder_end(&builder);
}

// Depth -1 stays -1 all the way down, while a positive depth drops by one per level. Entries never
// have children, so any nonzero depth from the root gives the same result. A layout of entry 2
// always has an empty child list.
GVariant* DbusMenu::layout_of(std::int32_t id, std::int32_t depth,
                              const std::vector<std::string>& names) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  // Depth -1 asks for the whole tree, 0 for the node alone; only the menu
  // itself has children.
  if (id == 0 && depth != 0)
    for (std::size_t index = 0; index < entries_.size(); ++index)
      g_variant_builder_add(
          &children, "v",
          layout_of(static_cast<std::int32_t>(index + 1), depth < 0 ? depth : depth - 1, names));
  // Each child is boxed in a variant, as the av part of the layout signature requires.
  return g_variant_new("(i@a{sv}@av)", id, properties_of(id, names),
                       g_variant_builder_end(&children));
}

void DbusMenu::on_method_call(GDBusConnection*, const char*, const char*, const char*,
                              const char* method, GVariant* parameters,
                              GDBusMethodInvocation* invocation, gpointer data) {
  using Method = void (DbusMenu::*)(GVariant*, GDBusMethodInvocation*);
  // Member-function pointers are keyed by D-Bus method name; a name outside the table answers
  // UnknownMethod.
  static const std::map<std::string_view, Method> methods{
      {"GetLayout", &DbusMenu::get_layout},
      {"GetGroupProperties", &DbusMenu::get_group_properties},
      {"GetProperty", &DbusMenu::get_property},
      {"Event", &DbusMenu::event},
      {"EventGroup", &DbusMenu::event_group},
      {"AboutToShow", &DbusMenu::about_to_show},
      {"AboutToShowGroup", &DbusMenu::about_to_show_group},
  };
  auto found = methods.find(method);
  if (found == methods.end())
    return g_dbus_method_invocation_return_error(
        invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s", method);
  (static_cast<DbusMenu*>(data)->*found->second)(parameters, invocation);
}

void DbusMenu::get_layout(GVariant* parameters, GDBusMethodInvocation* invocation) {
  std::int32_t parent = 0;
  std::int32_t depth = 0;
  GVariant* names_variant = nullptr;
  // "@as" hands back a new reference, which names_holder releases on every return path, including
  // the early error.
  g_variant_get(parameters, "(ii@as)", &parent, &depth, &names_variant);
  auto names_holder = VariantPtr::adopt(names_variant);
  if (!has_id(parent)) return return_unknown_id(invocation, parent);
  const auto names = string_list(names_variant);
  // The current revision goes with the layout, so a panel can match it against the revision in
  // LayoutUpdated.
  g_dbus_method_invocation_return_value(
      invocation, g_variant_new("(u@(ia{sv}av))", revision_, layout_of(parent, depth, names)));
}

void DbusMenu::get_group_properties(GVariant* parameters, GDBusMethodInvocation* invocation) {
  GVariant* ids_variant = nullptr;
  GVariant* names_variant = nullptr;
  g_variant_get(parameters, "(@ai@as)", &ids_variant, &names_variant);
  auto ids_holder = VariantPtr::adopt(ids_variant);
  auto names_holder = VariantPtr::adopt(names_variant);
  const auto names = string_list(names_variant);
  GVariantBuilder result;
  g_variant_builder_init(&result, G_VARIANT_TYPE("a(ia{sv})"));
  // Unknown ids are skipped silently instead of failing the whole call.
  for (std::int32_t id : id_list(ids_variant))
    if (has_id(id)) g_variant_builder_add(&result, "(i@a{sv})", id, properties_of(id, names));
  g_dbus_method_invocation_return_value(
      invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&result)));
}

void DbusMenu::get_property(GVariant* parameters, GDBusMethodInvocation* invocation) {
  std::int32_t id = 0;
  const char* property = nullptr;
  // "&s" borrows the property name from parameters; it stays valid only for this call.
  g_variant_get(parameters, "(i&s)", &id, &property);
  if (!has_id(id)) return return_unknown_id(invocation, id);
  const PropertyList all =
      id == 0 ? root_properties() : entry_properties(entries_[static_cast<std::size_t>(id - 1)]);
  for (const auto& [key, value] : all)
    if (key == property)
      return g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value.get()));
  // This is reached when the item exists but lacks the property, such as toggle-state on a
  // non-check entry.
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                        "menu item %d has no property %s", id, property);
}

void DbusMenu::event(GVariant* parameters, GDBusMethodInvocation* invocation) {
  std::int32_t id = 0;
  const char* event_id = nullptr;
  // Null pointers skip the data and timestamp, which are never used.
  g_variant_get(parameters, "(i&svu)", &id, &event_id, nullptr, nullptr);
  if (!has_id(id)) return return_unknown_id(invocation, id);
  const std::vector<MenuEvent> events{{id, event_id}};
  // The reply goes out before act_on, because a click handler may end the program.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  act_on(events);
}

void DbusMenu::event_group(GVariant* parameters, GDBusMethodInvocation* invocation) {
  GVariantIter* raw_iter = nullptr;
  g_variant_get(parameters, "(a(isvu))", &raw_iter);
  const VariantIterPtr iter(raw_iter);
  std::vector<MenuEvent> events;
  std::int32_t id = 0;
  const char* event_id = nullptr;
  GVariantBuilder unknown;
  g_variant_builder_init(&unknown, G_VARIANT_TYPE("ai"));
  std::size_t total = 0;
  // Example: ids [1, 99] with two entries act on item 1 and return [99] as idErrors.
  while (g_variant_iter_next(iter.get(), "(i&svu)", &id, &event_id, nullptr, nullptr)) {
    ++total;
    if (has_id(id))
      events.push_back({id, event_id});
    else
      g_variant_builder_add(&unknown, "i", id);
  }
  // The call fails only when every event names an unknown id. An empty group succeeds with an
  // empty idErrors list.
  if (total > 0 && events.empty()) {
    g_variant_builder_clear(&unknown);
    return g_dbus_method_invocation_return_error(
        invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "none of the menu item ids is known");
  }
  g_dbus_method_invocation_return_value(invocation,
                                        g_variant_new("(@ai)", g_variant_builder_end(&unknown)));
  act_on(events);
}

// Called once the panel has its answer: the program may end on a click.
void DbusMenu::act_on(const std::vector<MenuEvent>& events) {
  // Only "clicked" events on entries act; the root, disabled entries and other event ids are
  // ignored.
  for (const auto& [id, event_id] : events) {
    if (event_id != "clicked" || id == 0) continue;
    const auto index = static_cast<std::size_t>(id - 1);
    if (index < entries_.size() && entries_[index].enabled && on_click_) on_click_(index);
  }
}

void DbusMenu::about_to_show(GVariant* parameters, GDBusMethodInvocation* invocation) {
  std::int32_t id = 0;
  g_variant_get(parameters, "(i)", &id);
  if (!has_id(id)) return return_unknown_id(invocation, id);
  // This always answers false, so the panel is never told to refetch before showing; changes are
  // signalled by update.
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
}

void DbusMenu::about_to_show_group(GVariant* parameters, GDBusMethodInvocation* invocation) {
  GVariant* ids_variant = nullptr;
  g_variant_get(parameters, "(@ai)", &ids_variant);
  auto ids_holder = VariantPtr::adopt(ids_variant);
  GVariantBuilder unknown;
  g_variant_builder_init(&unknown, G_VARIANT_TYPE("ai"));
  for (std::int32_t id : id_list(ids_variant))
    if (!has_id(id)) g_variant_builder_add(&unknown, "i", id);
  // updatesNeeded is always empty; only the unknown ids are reported back.
  g_dbus_method_invocation_return_value(
      invocation, g_variant_new("(@ai@ai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0),
                                g_variant_builder_end(&unknown)));
}

GVariant* DbusMenu::on_get_property(GDBusConnection*, const char*, const char*, const char*,
                                    const char* property, GError** error, gpointer) {
  const std::string name = property;
  // These four values are fixed: protocol version 3, left-to-right text, normal status and no icon
  // theme paths.
  if (name == "Version") return g_variant_new_uint32(3);
  if (name == "TextDirection") return g_variant_new_string("ltr");
  if (name == "Status") return g_variant_new_string("normal");
  if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  // Any other name fails with UnknownProperty, and returning null signals the error to GDBus.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

}  // namespace host
