#include "host/tray/xembed_tray.h"

#include <optional>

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

}  // namespace

XembedTray::XembedTray(const RgbaImage& icon, const std::string& tooltip, Handlers handlers)
    : handlers_(std::move(handlers)) {
  GObjectPtr<GdkPixbuf> pixbuf = pixbuf_of(icon);
  status_icon_ = GObjectPtr<GtkStatusIcon>::adopt(
      pixbuf ? gtk_status_icon_new_from_pixbuf(pixbuf.get()) : gtk_status_icon_new());
  GtkStatusIcon* status_icon = status_icon_.get();
  gtk_status_icon_set_tooltip_text(status_icon, tooltip.c_str());
  g_signal_connect(status_icon, "button-press-event", G_CALLBACK(&XembedTray::on_button_press),
                   this);
  g_signal_connect(status_icon, "button-release-event", G_CALLBACK(&XembedTray::on_button_release),
                   this);
  g_signal_connect(status_icon, "popup-menu", G_CALLBACK(&XembedTray::on_popup_menu), this);
}

XembedTray::~XembedTray() {
  g_signal_handlers_disconnect_by_data(status_icon_.get(), this);
  gtk_status_icon_set_visible(status_icon_.get(), FALSE);
}

void XembedTray::set_visible(bool visible) {
  gtk_status_icon_set_visible(status_icon_.get(), visible);
}

bool XembedTray::visible() const { return gtk_status_icon_get_visible(status_icon_.get()); }

void XembedTray::set_tooltip(const std::string& tooltip) {
  gtk_status_icon_set_tooltip_text(status_icon_.get(), tooltip.c_str());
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
