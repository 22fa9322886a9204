#include "host/tray/xembed_tray.h"

#include <optional>

#include <gdk/gdkx.h>

#include "host/application/x_errors.h"
#include "host/gobject_ptr.h"

// GtkStatusIcon is deprecated because Wayland has no XEmbed, yet on X11 it is
// still how an icon reaches an XEmbed system tray.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace host {

namespace {

std::optional<MouseButton> button_of(guint button) {
  switch (button) {
    case 1:
      return MouseButton::Left;
    case 2:
      return MouseButton::Middle;
    case 3:
      return MouseButton::Right;
    default:
      return std::nullopt;
  }
}

GObjectPtr<GdkPixbuf> pixbuf_of(const RgbaImage& icon) {
  if (icon.width == 0 || icon.height == 0) return {};
  auto bytes = BytesPtr::adopt(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
  return GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
      static_cast<int>(icon.height), static_cast<int>(icon.width * 4)));
}

// The widget of the icon's window (GtkStatusIcon's own tray icon), which
// asking for the window's id realizes.
GtkWidget* toplevel_of(GtkStatusIcon* status_icon) {
  GdkDisplay* display = gdk_screen_get_display(gtk_status_icon_get_screen(status_icon));
  if (!GDK_IS_X11_DISPLAY(display)) return nullptr;
  const guint32 id = gtk_status_icon_get_x11_window_id(status_icon);
  GdkWindow* window = id != 0 ? gdk_x11_window_lookup_for_display(display, id) : nullptr;
  gpointer widget = nullptr;
  if (window) gdk_window_get_user_data(window, &widget);
  return widget ? GTK_WIDGET(widget) : nullptr;
}

}  // namespace

XembedTray::XembedTray(const RgbaImage& icon, const std::string& tooltip, Handlers handlers)
    : pixbuf_(pixbuf_of(icon)), tooltip_(tooltip), handlers_(std::move(handlers)) {
  // The X errors about the windows a dying system tray takes with it must
  // not end the program.
  let_errors_about_gone_resources_pass(gdk_display_get_default());
  make_status_icon();
}

XembedTray::~XembedTray() {
  if (make_anew_source_ != 0) g_source_remove(make_anew_source_);
  drop_status_icon(true);
}

void XembedTray::make_status_icon() {
  status_icon_ = GObjectPtr<GtkStatusIcon>::adopt(
      pixbuf_ ? gtk_status_icon_new_from_pixbuf(pixbuf_.get()) : gtk_status_icon_new());
  GtkStatusIcon* status_icon = status_icon_.get();
  gtk_status_icon_set_tooltip_text(status_icon, tooltip_.c_str());
  gtk_status_icon_set_visible(status_icon, visible_);
  g_signal_connect(status_icon, "button-press-event", G_CALLBACK(&XembedTray::on_button_press),
                   this);
  g_signal_connect(status_icon, "button-release-event", G_CALLBACK(&XembedTray::on_button_release),
                   this);
  g_signal_connect(status_icon, "popup-menu", G_CALLBACK(&XembedTray::on_popup_menu), this);
  // The window that the system tray holds is the status icon's own toplevel.
  if (GtkWidget* toplevel = toplevel_of(status_icon)) {
    toplevel_ = GObjectPtr<GtkWidget>::retain(toplevel);
    g_signal_connect(toplevel, "destroy", G_CALLBACK(&XembedTray::on_tray_gone), this);
  }
}

void XembedTray::drop_status_icon(bool hide) {
  if (!status_icon_) return;
  g_signal_handlers_disconnect_by_data(status_icon_.get(), this);
  if (toplevel_) g_signal_handlers_disconnect_by_data(toplevel_.get(), this);
  if (hide) gtk_status_icon_set_visible(status_icon_.get(), FALSE);
  status_icon_.reset();
  toplevel_.reset();
}

void XembedTray::set_visible(bool visible) {
  visible_ = visible;
  gtk_status_icon_set_visible(status_icon_.get(), visible);
}

bool XembedTray::visible() const { return visible_; }

void XembedTray::set_tooltip(const std::string& tooltip) {
  tooltip_ = tooltip;
  gtk_status_icon_set_tooltip_text(status_icon_.get(), tooltip.c_str());
}

// GTK destroys a toplevel whose window another program destroyed, and so the
// icon's widget when the system tray dies with its window (or closes it when
// a tray that ends hands the window back to the root window). GtkStatusIcon
// holds no reference to that widget and would go on using it; the reference
// held here keeps it, destroyed, until the status icon goes. A new status
// icon is made from the main loop (this runs inside GTK's destruction), so
// the next system tray is asked to dock a window that exists.
void XembedTray::on_tray_gone(GtkWidget*, gpointer data) {
  auto* self = static_cast<XembedTray*>(data);
  if (self->make_anew_source_ == 0)
    self->make_anew_source_ = g_idle_add(&XembedTray::on_make_anew, self);
}

gboolean XembedTray::on_make_anew(gpointer data) {
  auto* self = static_cast<XembedTray*>(data);
  self->make_anew_source_ = 0;
  // Not hidden first: GTK has taken the destroyed widget off the screen.
  self->drop_status_icon(false);
  self->make_status_icon();
  return G_SOURCE_REMOVE;
}

gboolean XembedTray::on_button_press(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<XembedTray*>(data);
  std::optional<MouseButton> button = button_of(event->button);
  if (!button || !self->handlers_.pointer_event) return FALSE;
  TrayIconEvent tray_event;
  tray_event.button = *button;
  tray_event.state = ButtonState::Pressed;
  // GDK reports a double click as a second press after the first one's own
  // press and release, so the clicks are still seen one by one.
  if (event->type == GDK_2BUTTON_PRESS)
    tray_event.kind = TrayIconEvent::Kind::DoubleClick;
  else if (event->type != GDK_BUTTON_PRESS)
    return FALSE;
  self->handlers_.pointer_event(tray_event);
  return FALSE;  // GTK goes on to ask for the context menu on a right press
}

gboolean XembedTray::on_button_release(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<XembedTray*>(data);
  std::optional<MouseButton> button = button_of(event->button);
  if (!button || !self->handlers_.pointer_event) return FALSE;
  TrayIconEvent tray_event;
  tray_event.button = *button;
  tray_event.state = ButtonState::Released;
  self->handlers_.pointer_event(tray_event);
  return FALSE;
}

void XembedTray::on_popup_menu(GtkStatusIcon*, guint, guint, gpointer data) {
  auto* self = static_cast<XembedTray*>(data);
  if (self->handlers_.context_menu) self->handlers_.context_menu();
}

}  // namespace host

#pragma GCC diagnostic pop
