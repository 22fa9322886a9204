#include "host/application/fatal_error_dialog.h"

#include <errno.h>
#include <gtk/gtk.h>

#include <string>
#include <string_view>
#include <utility>

#include "host/app.h"
#include "host/application/app_start.h"

namespace host {

namespace {

// Main thread only, as every dialog.
std::string& dialog_title() {
  static std::string title = program_invocation_short_name;
  return title;
}

}  // namespace

void name_fatal_error_dialogs(std::string program_name) {
  dialog_title() = std::move(program_name);
}

void show_fatal_error(std::string_view text) {
  // An error before the application was built comes before GTK opened the
  // display; without one there is no one to show it to.
  if (!init_gtk_on_x11()) return;
  const std::string message(text);
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_CLOSE, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), dialog_title().c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  // Its button, Escape and the window manager's close each end the run; the
  // answer does not matter, the program ends either way.
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  // No main loop runs after this to take the dialog off the screen.
  gdk_display_flush(gdk_display_get_default());
}

}  // namespace host
