#include "host/services/tray_service.h"

#include <utility>

#include <gtk/gtk.h>

#include "host/application/key_names.h"
#include "host/gdk_event_ptr.h"
#include "host/gerror_out.h"
#include "host/gobject_ptr.h"
#include "host/tray/dbus_menu.h"
#include "host/tray/status_notifier_item.h"
#include "host/tray/xembed_tray.h"

namespace host {

namespace {

constexpr const char* kMenuPath = "/MenuBar";

// An accelerator hint as GTK draws it beside the label and as panels name it
// ({"Control", "Alt", "space"}).
struct AcceleratorHint {
  guint keyval = 0;
  GdkModifierType modifiers = static_cast<GdkModifierType>(0);
  std::vector<std::string> names;
};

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
  const char* key_name = gdk_keyval_name(hint.keyval);
  hint.names.emplace_back(key_name ? key_name : "");
  return hint;
}

class TrayMenuItem final : public MenuItem {
 public:
  static Result<std::shared_ptr<TrayMenuItem>> create(MenuItemOptions options) {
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
    item->widget_ = GObjectPtr<GtkWidget>::sink(widget);
    if (item->options_.check)
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget),
                                     item->options_.checked ? TRUE : FALSE);
    gtk_widget_set_sensitive(widget, item->options_.enabled ? TRUE : FALSE);
    if (hint) {
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(widget))), hint->keyval,
                                hint->modifiers);
      item->shortcut_names_ = std::move(hint->names);
    }
    gtk_widget_show(widget);
    g_signal_connect(widget, "activate", G_CALLBACK(&TrayMenuItem::on_activate), item.get());
    return item;
  }

  ~TrayMenuItem() override { g_signal_handlers_disconnect_by_data(widget_.get(), this); }

  const std::string& id() const override { return options_.id; }

  Result<void> set_checked(bool checked) override {
    if (!options_.check) return make_error("menu item " + options_.id + " is not a check item");
    options_.checked = checked;
    // set_active flips the item through "activate", which must not read as
    // the user's choice.
    setting_ = true;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget_.get()), checked ? TRUE : FALSE);
    setting_ = false;
    if (on_changed) on_changed();
    return {};
  }

  Result<bool> is_checked() const override {
    if (!options_.check) return make_error("menu item " + options_.id + " is not a check item");
    return options_.checked;
  }

  Result<void> set_text(std::string text) override {
    options_.text = std::move(text);
    gtk_menu_item_set_label(GTK_MENU_ITEM(widget_.get()), options_.text.c_str());
    if (on_changed) on_changed();
    return {};
  }

  GtkWidget* widget() const { return widget_.get(); }

  DbusMenuEntry entry() const {
    DbusMenuEntry entry;
    entry.label = options_.text;
    entry.enabled = options_.enabled;
    entry.check = options_.check;
    entry.checked = options_.checked;
    entry.shortcut = shortcut_names_;
    return entry;
  }

  // As if the user chose the item in the menu: a check item flips first.
  void activate() { gtk_menu_item_activate(GTK_MENU_ITEM(widget_.get())); }

  // Set by the menu's owner: the item looks different now / the user chose it.
  std::function<void()> on_changed;
  std::function<void(const std::string& id)> on_chosen;
  bool in_menu = false;

 private:
  explicit TrayMenuItem(MenuItemOptions options) : options_(std::move(options)) {}

  static void on_activate(GtkMenuItem* widget, gpointer data) {
    auto* self = static_cast<TrayMenuItem*>(data);
    if (self->setting_) return;
    // A check menu item has already flipped itself when "activate" runs.
    if (self->options_.check) {
      self->options_.checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget));
      if (self->on_changed) self->on_changed();
    }
    if (self->on_chosen) {
      auto chosen = self->on_chosen;
      chosen(self->options_.id);
    }
  }

  MenuItemOptions options_;
  std::vector<std::string> shortcut_names_;
  GObjectPtr<GtkWidget> widget_;
  bool setting_ = false;  // set_checked is at work
};

class TrayMenu final : public Menu {
 public:
  explicit TrayMenu(std::vector<std::shared_ptr<TrayMenuItem>> items)
      : items_(std::move(items)), widget_(GObjectPtr<GtkWidget>::sink(gtk_menu_new())) {
    for (const auto& item : items_) {
      item->in_menu = true;
      gtk_menu_shell_append(GTK_MENU_SHELL(widget_.get()), item->widget());
    }
  }

  ~TrayMenu() override {
    // Items the program still holds stay usable without the menu.
    for (const auto& item : items_) {
      gtk_container_remove(GTK_CONTAINER(widget_.get()), item->widget());
      item->on_changed = nullptr;
      item->on_chosen = nullptr;
      item->in_menu = false;
    }
    gtk_widget_destroy(widget_.get());
  }

  std::vector<std::shared_ptr<MenuItem>> items() const override {
    return {items_.begin(), items_.end()};
  }

  const std::vector<std::shared_ptr<TrayMenuItem>>& tray_items() const { return items_; }

  // Pops the menu up at the pointer. GTK wants the event that asked for it;
  // a panel's D-Bus call comes with none, so a press at the pointer stands in.
  void popup() {
    GdkEventPtr current(gtk_get_current_event());
    if (!current) current.reset(pointer_press());
    gtk_menu_popup_at_pointer(GTK_MENU(widget_.get()), current.get());
  }

  GtkWidget* widget() const { return widget_.get(); }

  bool in_use = false;  // shown by a tray icon

 private:
  static GdkEvent* pointer_press() {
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

  std::vector<std::shared_ptr<TrayMenuItem>> items_;
  GObjectPtr<GtkWidget> widget_;
};

class TrayIconImpl final : public TrayIcon {
 public:
  TrayIconImpl(App& app, TrayIconSettings settings, std::shared_ptr<TrayMenu> menu)
      : app_(app), settings_(std::move(settings)), menu_(std::move(menu)) {}

  ~TrayIconImpl() override {
    if (!menu_) return;
    for (const auto& item : menu_->tray_items()) {
      item->on_changed = nullptr;
      item->on_chosen = nullptr;
    }
    menu_->in_use = false;
  }

  Result<void> start(GDBusConnection* connection, int number, const std::string& id,
                     const std::string& title) {
    if (menu_) {
      const auto& items = menu_->tray_items();
      for (std::size_t index = 0; index < items.size(); ++index) {
        items[index]->on_changed = [this, index] {
          if (dbus_menu_) dbus_menu_->update(index, menu_->tray_items()[index]->entry());
        };
        items[index]->on_chosen = [this](const std::string& item_id) {
          if (settings_.on_menu_event) settings_.on_menu_event(app_, item_id);
        };
      }
    }

    // Without a session bus no panel can see a StatusNotifierItem; the
    // XEmbed icon is all there is.
    if (!connection) {
      show_xembed(true);
      return {};
    }

    std::vector<DbusMenuEntry> entries;
    if (menu_)
      for (const auto& item : menu_->tray_items()) entries.push_back(item->entry());
    auto dbus_menu =
        DbusMenu::export_menu(connection, kMenuPath, std::move(entries), [this](std::size_t index) {
          if (menu_ && index < menu_->tray_items().size()) menu_->tray_items()[index]->activate();
        });
    if (!dbus_menu) return dbus_menu.error();
    dbus_menu_ = std::move(dbus_menu.value());

    StatusNotifierItem::Description description;
    description.id = id;
    description.title = title;
    description.icon = settings_.icon;
    description.tooltip = settings_.tooltip;
    description.menu_path = kMenuPath;
    StatusNotifierItem::Handlers handlers;
    // Panels send no presses, only the finished click.
    handlers.activate = [this](int, int) {
      if (settings_.menu_on_left_click) popup_menu();
      report(click(MouseButton::Left));
    };
    handlers.secondary_activate = [this](int, int) { report(click(MouseButton::Middle)); };
    handlers.context_menu = [this](int, int) {
      if (settings_.menu_on_right_click) popup_menu();
      report(click(MouseButton::Right));
    };
    // Whichever kind of tray the desktop has shows the icon, never both.
    handlers.registration_changed = [this](bool registered) { show_xembed(!registered); };
    auto item = StatusNotifierItem::export_item(connection, number, std::move(description),
                                                std::move(handlers));
    if (!item) return item.error();
    item_ = std::move(item.value());
    return {};
  }

  Result<void> set_tooltip(std::string tooltip) override {
    settings_.tooltip = std::move(tooltip);
    if (xembed_) xembed_->set_tooltip(settings_.tooltip);
    if (item_) item_->set_tooltip(settings_.tooltip);
    return {};
  }

 private:
  static TrayIconEvent click(MouseButton button) {
    TrayIconEvent event;
    event.kind = TrayIconEvent::Kind::Click;
    event.button = button;
    event.state = ButtonState::Released;
    return event;
  }

  void report(const TrayIconEvent& event) {
    if (settings_.on_icon_event) settings_.on_icon_event(app_, event);
  }

  // Made when first needed: even a moment's status icon asks the system
  // tray for a place.
  void show_xembed(bool visible) {
    if (!xembed_ && visible) {
      XembedTray::Handlers handlers;
      handlers.pointer_event = [this](const TrayIconEvent& event) {
        if (event.kind == TrayIconEvent::Kind::Click && event.state == ButtonState::Pressed &&
            event.button == MouseButton::Left && settings_.menu_on_left_click)
          popup_menu();
        report(event);
      };
      handlers.context_menu = [this] {
        if (settings_.menu_on_right_click) popup_menu();
      };
      xembed_ =
          std::make_unique<XembedTray>(settings_.icon, settings_.tooltip, std::move(handlers));
    }
    if (xembed_) xembed_->set_visible(visible);
  }

  void popup_menu() {
    if (menu_ && !menu_->tray_items().empty()) menu_->popup();
  }

  App& app_;
  TrayIconSettings settings_;
  std::shared_ptr<TrayMenu> menu_;
  std::unique_ptr<XembedTray> xembed_;
  std::unique_ptr<DbusMenu> dbus_menu_;
  std::unique_ptr<StatusNotifierItem> item_;
};

}  // namespace

struct TrayService::Impl {
  App* app = nullptr;
  GObjectPtr<GDBusConnection> connection;
  bool bus_tried = false;
  int next_number = 1;
  std::vector<std::shared_ptr<TrayIconImpl>> icons;

  GDBusConnection* session_bus() {
    if (!bus_tried) {
      bus_tried = true;
      GErrorPtr error;
      connection = GObjectPtr<GDBusConnection>::adopt(
          g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, out(error)));
      if (error)
        g_printerr("tray: no session bus, using the XEmbed tray only: %s\n", error->message);
    }
    return connection.get();
  }
};

TrayService::TrayService() : impl_(std::make_unique<Impl>()) {}

TrayService::~TrayService() {
  // Icons go before the bus connection they are exported on.
  impl_->icons.clear();
}

Result<void> TrayService::init(App& app) {
  impl_->app = &app;
  return {};
}

bool TrayService::handle(App& /*app*/, ServiceCall& /*call*/) {
  // Pages never build tray icons or menus.
  return false;
}

Result<std::shared_ptr<MenuItem>> TrayService::create_menu_item(MenuItemOptions options) {
  auto item = TrayMenuItem::create(std::move(options));
  if (!item) return item.error();
  return std::shared_ptr<MenuItem>(std::move(item.value()));
}

Result<std::shared_ptr<Menu>> TrayService::create_menu(
    std::vector<std::shared_ptr<MenuItem>> items) {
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
  return std::shared_ptr<Menu>(std::make_shared<TrayMenu>(std::move(tray_items)));
}

Result<std::shared_ptr<TrayIcon>> TrayService::create_tray_icon(TrayIconSettings settings) {
  if (!impl_->app) return make_error("tray service is not initialised");
  std::shared_ptr<TrayMenu> menu;
  if (settings.menu) {
    menu = std::dynamic_pointer_cast<TrayMenu>(settings.menu);
    if (!menu) return make_error("a tray icon takes only a menu made by the tray service");
    if (menu->in_use) return make_error("the menu is already shown by another tray icon");
    menu->in_use = true;
  }
  App& app = *impl_->app;
  const auto& configuration = app.context().configuration;
  auto icon = std::make_shared<TrayIconImpl>(app, std::move(settings), std::move(menu));
  if (Result<void> started = icon->start(impl_->session_bus(), impl_->next_number,
                                         configuration.identifier, configuration.product_name);
      !started)
    return started.error();
  ++impl_->next_number;
  impl_->icons.push_back(icon);
  return std::shared_ptr<TrayIcon>(std::move(icon));
}

}  // namespace host
