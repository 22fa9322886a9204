#pragma once
// The older tray icon, embedded with XEmbed into a system tray that owns the
// _NET_SYSTEM_TRAY selection: what a desktop without a StatusNotifierWatcher
// can show. GtkStatusIcon does the protocol. The system tray is another
// program that may end at any moment: its end takes the icon's window with
// it, so the icon is made anew and docks in the next system tray that comes.
// Main thread only.

#include <functional>
#include <string>

#include <gtk/gtk.h>

#include "host/application/image.h"
#include "host/gobject_ptr.h"
#include "host/tray/tray_icon_event.h"

namespace host {

class XembedTray {
 public:
  struct Handlers {
    std::function<void(const TrayIconEvent&)> pointer_event;
    // The tray asked for the context menu (a right-button press); the
    // current GTK event is that press.
    std::function<void()> context_menu;
  };

  // Shown at once: the system tray is asked to dock it (GtkStatusIcon
  // cannot be made hidden before that).
  XembedTray(const RgbaImage& icon, const std::string& tooltip, Handlers handlers);
  ~XembedTray();
  XembedTray(const XembedTray&) = delete;
  XembedTray& operator=(const XembedTray&) = delete;

  void set_visible(bool visible);
  bool visible() const;
  void set_tooltip(const std::string& tooltip);

 private:
  static gboolean on_button_press(GtkStatusIcon*, GdkEventButton* event, gpointer self);
  static gboolean on_button_release(GtkStatusIcon*, GdkEventButton* event, gpointer self);
  static void on_popup_menu(GtkStatusIcon*, guint button, guint time, gpointer self);
  static void on_tray_gone(GtkWidget*, gpointer self);
  static gboolean on_make_anew(gpointer self);

  void make_status_icon();
  void drop_status_icon(bool hide);

  GObjectPtr<GdkPixbuf> pixbuf_;  // null for an empty icon
  std::string tooltip_;
  Handlers handlers_;
  bool visible_ = true;
  unsigned make_anew_source_ = 0;
  GObjectPtr<GtkStatusIcon> status_icon_;
  // The status icon's window's widget, held so that it outlives a system
  // tray's end until the status icon that uses it goes.
  GObjectPtr<GtkWidget> toplevel_;
};

}  // namespace host
