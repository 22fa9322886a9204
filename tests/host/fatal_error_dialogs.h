#pragma once
// Stands in for the user in front of the fatal error's dialog: looks for it
// from the main loop's timeouts (they run in the dialog's own loop too),
// notes what it shows, then closes it in the way a test chooses. A run or a
// call that shows no dialog ends on its own, and the closer notes nothing.

#include <gtk/gtk.h>

#include <string>
#include <vector>

namespace fatal_error_dialogs {

enum class Closing { Button, Escape, WindowManager };

struct SeenDialog {
  bool shown = false;
  std::string title;
  std::string text;
  std::vector<std::string> buttons;  // their labels, in the order they stand
  bool modal = false;
  bool others_hidden = true;  // no other window of the process was on the screen
};

class DialogCloser {
 public:
  explicit DialogCloser(Closing closing) : closing_(closing) {
    source_ = g_timeout_add(20, on_tick, this);
  }
  ~DialogCloser() {
    if (source_) g_source_remove(source_);
  }
  DialogCloser(const DialogCloser&) = delete;
  DialogCloser& operator=(const DialogCloser&) = delete;

  const SeenDialog& seen() const { return seen_; }

 private:
  static void collect_buttons(GtkWidget* widget, gpointer labels) {
    if (GTK_IS_BUTTON(widget)) {
      const char* label = gtk_button_get_label(GTK_BUTTON(widget));
      static_cast<std::vector<std::string>*>(labels)->push_back(label ? label : "");
    } else if (GTK_IS_CONTAINER(widget)) {
      gtk_container_forall(GTK_CONTAINER(widget), collect_buttons, labels);
    }
  }

  static GtkWidget* first_button(GtkWidget* widget) {
    if (GTK_IS_BUTTON(widget)) return widget;
    GtkWidget* found = nullptr;
    if (GTK_IS_CONTAINER(widget)) {
      GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
      for (GList* child = children; child && !found; child = child->next)
        found = first_button(GTK_WIDGET(child->data));
      g_list_free(children);
    }
    return found;
  }

  static gboolean on_tick(gpointer data) {
    auto* self = static_cast<DialogCloser*>(data);
    GtkWidget* dialog = nullptr;
    bool others_hidden = true;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
      auto* widget = GTK_WIDGET(item->data);
      if (!gtk_widget_get_visible(widget)) continue;
      if (GTK_IS_MESSAGE_DIALOG(widget))
        dialog = widget;
      else
        others_hidden = false;
    }
    g_list_free(toplevels);
    if (!dialog || !gtk_widget_get_mapped(dialog)) return G_SOURCE_CONTINUE;

    SeenDialog& seen = self->seen_;
    seen.shown = true;
    seen.others_hidden = others_hidden;
    const char* title = gtk_window_get_title(GTK_WINDOW(dialog));
    seen.title = title ? title : "";
    gchar* text = nullptr;
    g_object_get(dialog, "text", &text, nullptr);
    seen.text = text ? text : "";
    g_free(text);
    collect_buttons(dialog, &seen.buttons);
    seen.modal = gtk_window_get_modal(GTK_WINDOW(dialog));

    switch (self->closing_) {
      case Closing::Button:
        if (GtkWidget* button = first_button(dialog)) gtk_button_clicked(GTK_BUTTON(button));
        break;
      case Closing::Escape:
        // What a press of Escape does: the window's key binding.
        gtk_bindings_activate(G_OBJECT(dialog), GDK_KEY_Escape, static_cast<GdkModifierType>(0));
        break;
      case Closing::WindowManager:
        gtk_window_close(GTK_WINDOW(dialog));
        break;
    }
    self->source_ = 0;
    return G_SOURCE_REMOVE;
  }

  Closing closing_;
  guint source_ = 0;
  SeenDialog seen_;
};

}  // namespace fatal_error_dialogs
