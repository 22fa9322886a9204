// The bare engine: one GTK window holding one WebKitWebView, drawn the way
// the program draws its keypad (software rendering, X11, a transparent
// undecorated window of the same size), showing one static page. The
// benchmarks run it beside the program to tell the engine's own cost from
// ours.
//
//   bare-engine [--automation] [--width W] [--height H] URI
//
// It writes one line per milestone on standard output, each with the wall
// clock in microseconds since the epoch: "map", "load-finished" and
// "first-frame" (the first frame the window paints after the load).
// SIGUSR1 hides the window and shows it again, as the program's tray does
// with its keypad, so that a benchmark can measure the page while hidden.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

struct Bare {
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool view_handed_over = false;
  bool loaded = false;
  bool frame_seen = false;
};

void milestone(const char* name) {
  std::printf("%s %lld\n", name, static_cast<long long>(g_get_real_time()));
  std::fflush(stdout);
}

gboolean on_map(GtkWidget*, GdkEvent*, gpointer) {
  milestone("map");
  return FALSE;
}

void on_after_paint(GdkFrameClock* clock, gpointer data) {
  auto* bare = static_cast<Bare*>(data);
  if (!bare->loaded || bare->frame_seen) return;
  bare->frame_seen = true;
  milestone("first-frame");
  g_signal_handlers_disconnect_by_func(clock, reinterpret_cast<gpointer>(on_after_paint), data);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* bare = static_cast<Bare*>(data);
  bare->loaded = true;
  milestone("load-finished");
  gtk_widget_queue_draw(bare->window);
}

void on_realize(GtkWidget* widget, gpointer data) {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
  if (clock) g_signal_connect(clock, "after-paint", G_CALLBACK(on_after_paint), data);
}

WebKitWebView* on_create_view(WebKitAutomationSession*, gpointer data) {
  // WebDriver drives the one view there is; it gets no other.
  auto* bare = static_cast<Bare*>(data);
  if (bare->view_handed_over) return nullptr;
  bare->view_handed_over = true;
  return bare->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "bare-engine");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_view), data);
}

gboolean on_toggle_shown(gpointer data) {
  auto* window = static_cast<GtkWidget*>(data);
  if (gtk_widget_get_visible(window))
    gtk_widget_hide(window);
  else
    gtk_widget_show(window);
  return G_SOURCE_CONTINUE;
}

int usage() {
  std::fprintf(stderr, "usage: bare-engine [--automation] [--width W] [--height H] URI\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool automation = false;
  int width = 350;
  int height = 330;
  const char* uri = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--automation") {
      automation = true;
    } else if ((arg == "--width" || arg == "--height") && i + 1 < argc) {
      const int value = std::atoi(argv[++i]);
      if (value <= 0 || value > 10000) return usage();
      (arg == "--width" ? width : height) = value;
    } else if (!uri && !arg.starts_with("-")) {
      uri = argv[i];
    } else {
      return usage();
    }
  }
  if (!uri) return usage();

  // The same backend as the program: X11, whatever the environment names.
  g_unsetenv("GDK_BACKEND");
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "cannot open display\n");
    return 1;
  }

  Bare bare;
  // Site data in the home folder, as the program keeps its own.
  const std::string data_dir = std::string(g_get_user_data_dir()) + "/bare-engine/webkit-data";
  const std::string cache_dir = std::string(g_get_user_cache_dir()) + "/bare-engine/webkit-cache";
  WebKitWebsiteDataManager* data_manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
  g_object_unref(data_manager);
  if (automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &bare);
  }

  bare.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(bare.window), "Bare Engine");
  gtk_window_set_decorated(GTK_WINDOW(bare.window), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(bare.window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(bare.window), width, height);
  gtk_widget_set_size_request(bare.window, width, height);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  bare.view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings",
                                   settings, "is-controlled-by-automation", automation, nullptr));
  g_object_unref(settings);

  // A transparent window, as the keypad's.
  GdkScreen* screen = gtk_widget_get_screen(bare.window);
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
    gtk_widget_set_visual(bare.window, visual);
  gtk_widget_set_app_paintable(bare.window, TRUE);
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(bare.view, &clear);

  gtk_container_add(GTK_CONTAINER(bare.window), GTK_WIDGET(bare.view));
  g_signal_connect(bare.window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(bare.window, "map-event", G_CALLBACK(on_map), nullptr);
  g_signal_connect(bare.window, "realize", G_CALLBACK(on_realize), &bare);
  g_signal_connect(bare.view, "load-changed", G_CALLBACK(on_load_changed), &bare);

  g_unix_signal_add(SIGUSR1, on_toggle_shown, bare.window);
  gtk_widget_show_all(bare.window);
  webkit_web_view_load_uri(bare.view, uri);
  gtk_main();
  g_object_unref(context);
  return 0;
}
