/*
 * Builds the GTK side of the tray menu. Each TrayMenuItem owns a floating-sunk GtkMenuItem,
 * mirrors its text and check state in options_, and reports changes and choices through on_changed
 * and on_chosen. A TrayMenu checks its items, appends their widgets to one GtkMenu and marks them
 * in_menu. On destruction it detaches the items again so they outlive it. entry() turns an item
 * into the DbusMenuEntry that the D-Bus menu exports.
 */
#include "host/tray/gtk_menu.h"

#include <optional>
#include <utility>

#include "host/application/key_names.h"
#include "host/gdk_event_ptr.h"

namespace host {

namespace {

// An accelerator hint as GTK draws it beside the label and as panels name it
// ({"Control", "Alt", "space"}).
struct AcceleratorHint {
  guint keyval = 0;
  GdkModifierType modifiers = static_cast<GdkModifierType>(0);
  std::vector<std::string> names;
};

// Maps the parsed combination's modifier bits to GDK masks and panel names in the table's order,
// not the text's. For example, Shift and Control bits give GDK_CONTROL_MASK|GDK_SHIFT_MASK and the
// names {"Control", "Shift", key}.
Result<AcceleratorHint> accelerator_hint(const std::string& text) {
  Result<KeyCombination> combination = parse_key_combination(text);
  if (!combination) return make_error("menu item accelerator: " + combination.error().message);
  AcceleratorHint hint;
  hint.keyval = combination->keysym;  // X keysyms are GDK keyvals
  unsigned modifiers = 0;
  const struct {
    unsigned bit;
    GdkModifierType gdk;
    const char* name;
  } known[] = {{KeyCombination::Control, GDK_CONTROL_MASK, "Control"},
               {KeyCombination::Alt, GDK_MOD1_MASK, "Alt"},
               {KeyCombination::Shift, GDK_SHIFT_MASK, "Shift"},
               {KeyCombination::Super, GDK_SUPER_MASK, "Super"}};
  for (const auto& modifier : known)
    if (combination->modifiers & modifier.bit) {
      modifiers |= modifier.gdk;
      hint.names.emplace_back(modifier.name);
    }
  hint.modifiers = static_cast<GdkModifierType>(modifiers);
  // A keyval with no name still adds an entry, as an empty string, so the key is always the last
  // name.
  const char* key_name = gdk_keyval_name(hint.keyval);
  hint.names.emplace_back(key_name ? key_name : "");
  return hint;
}

// Makes a right-button press at the pointer's current position on its screen's root window. popup
// uses it when GTK has no current event to anchor the menu to.
GdkEvent* pointer_press() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return nullptr;
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  if (!pointer) return nullptr;
  GdkScreen* screen = nullptr;
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, &screen, &x, &y);
  GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
  event->button.window = GDK_WINDOW(g_object_ref(gdk_screen_get_root_window(screen)));
  event->button.send_event = TRUE;
  event->button.time = GDK_CURRENT_TIME;
  event->button.x = event->button.x_root = x;
  event->button.y = event->button.y_root = y;
  event->button.button = 3;
  gdk_event_set_device(event, pointer);
  return event;
}

}  // namespace

// The accelerator is parsed before anything is built, so a bad hint fails without creating a
// widget.
Result<std::shared_ptr<TrayMenuItem>> TrayMenuItem::create(MenuItemOptions options) {
  std::optional<AcceleratorHint> hint;
  if (options.accelerator) {
    Result<AcceleratorHint> parsed = accelerator_hint(*options.accelerator);
    if (!parsed) return make_error("menu item " + options.id + ": " + parsed.error().message);
    hint = std::move(parsed.value());
  }
  auto item = std::shared_ptr<TrayMenuItem>(new TrayMenuItem(std::move(options)));
  GtkWidget* widget = item->options_.check
                          ? gtk_check_menu_item_new_with_label(item->options_.text.c_str())
                          : gtk_menu_item_new_with_label(item->options_.text.c_str());
  // Sinking takes ownership of the floating widget, so the item holds the only reference until a
  // menu adds its own.
  item->widget_ = GObjectPtr<GtkWidget>::sink(widget);
  if (item->options_.check)
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget),
                                   item->options_.checked ? TRUE : FALSE);
  gtk_widget_set_sensitive(widget, item->options_.enabled ? TRUE : FALSE);
  if (hint) {
    // The child of a menu item made with a label is a GtkAccelLabel, which draws the hint beside
    // the text.
    gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(widget))), hint->keyval,
                              hint->modifiers);
    item->shortcut_names_ = std::move(hint->names);
  }
  gtk_widget_show(widget);
  // The raw item pointer is the signal data; the destructor disconnects every handler with this
  // data before the item goes.
  g_signal_connect(widget, "activate", G_CALLBACK(&TrayMenuItem::on_activate), item.get());
  return item;
}

TrayMenuItem::~TrayMenuItem() { g_signal_handlers_disconnect_by_data(widget_.get(), this); }

Result<void> TrayMenuItem::set_checked(bool checked) {
  if (!options_.check) return make_error("menu item " + options_.id + " is not a check item");
  options_.checked = checked;
  // set_active flips the item through "activate", which must not read as
  // the user's choice.
  setting_ = true;
  // Setting the active state here emits "activate", which on_activate ignores while setting_ is
  // true.
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget_.get()), checked ? TRUE : FALSE);
  setting_ = false;
  if (on_changed) on_changed();
  return {};
}

Result<bool> TrayMenuItem::is_checked() const {
  if (!options_.check) return make_error("menu item " + options_.id + " is not a check item");
  return options_.checked;
}

Result<void> TrayMenuItem::set_text(std::string text) {
  options_.text = std::move(text);
  gtk_menu_item_set_label(GTK_MENU_ITEM(widget_.get()), options_.text.c_str());
  if (on_changed) on_changed();
  return {};
}

DbusMenuEntry TrayMenuItem::entry() const {
  DbusMenuEntry entry;
  entry.label = options_.text;
  entry.enabled = options_.enabled;
  entry.check = options_.check;
  entry.checked = options_.checked;
  entry.shortcut = shortcut_names_;
  return entry;
}

void TrayMenuItem::activate() { gtk_menu_item_activate(GTK_MENU_ITEM(widget_.get())); }

void TrayMenuItem::on_activate(GtkMenuItem* widget, gpointer data) {
  auto* self = static_cast<TrayMenuItem*>(data);
  // Changes made by set_checked are not user choices; that path already updated options_ and
  // called on_changed.
  if (self->setting_) return;
  // A check menu item has already flipped itself when "activate" runs.
  if (self->options_.check) {
    self->options_.checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
    if (self->on_changed) self->on_changed();
  }
  if (self->on_chosen) {
    // A copy is called because the handler may clear on_chosen, for example by destroying the
    // menu, which would destroy the function while it runs.
    auto chosen = self->on_chosen;
    chosen(self->options_.id);
  }
}

// Items are checked before any is marked, so a failure leaves every item as it was. Finding a
// duplicate is a linear scan over the items kept so far.
Result<std::shared_ptr<TrayMenu>> TrayMenu::create(std::vector<std::shared_ptr<MenuItem>> items) {
  std::vector<std::shared_ptr<TrayMenuItem>> tray_items;
  for (const auto& item : items) {
    auto tray_item = std::dynamic_pointer_cast<TrayMenuItem>(item);
    if (!tray_item) return make_error("a menu takes only items made by the tray service");
    if (tray_item->in_menu)
      return make_error("menu item " + tray_item->id() + " is already in a menu");
    for (const auto& earlier : tray_items)
      if (earlier == tray_item)
        return make_error("menu item " + tray_item->id() + " is in the menu twice");
    tray_items.push_back(std::move(tray_item));
  }
  return std::make_shared<TrayMenu>(std::move(tray_items));
}

TrayMenu::TrayMenu(std::vector<std::shared_ptr<TrayMenuItem>> items)
    : items_(std::move(items)), widget_(GObjectPtr<GtkWidget>::sink(gtk_menu_new())) {
  for (const auto& item : items_) {
    item->in_menu = true;
    gtk_menu_shell_append(GTK_MENU_SHELL(widget_.get()), item->widget());
  }
}

// Removing each widget from the container before destroying the menu keeps the item's own
// reference alive. Clearing the handlers stops an item from calling back into an owner that no
// longer shows it.
TrayMenu::~TrayMenu() {
  // Items the program still holds stay usable without the menu.
  for (const auto& item : items_) {
    gtk_container_remove(GTK_CONTAINER(widget_.get()), item->widget());
    item->on_changed = nullptr;
    item->on_chosen = nullptr;
    item->in_menu = false;
  }
  gtk_widget_destroy(widget_.get());
}

void TrayMenu::popup() {
  GdkEventPtr current(gtk_get_current_event());
  // A call from a panel over D-Bus runs outside any GTK event, so a synthetic press at the pointer
  // stands in.
  if (!current) current.reset(pointer_press());
  gtk_menu_popup_at_pointer(GTK_MENU(widget_.get()), current.get());
}

}  // namespace host
