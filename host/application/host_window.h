#pragma once
// One window of the host: a GtkWindow holding one WebKitWebView that shows an
// app page, with its own page bridge. Main thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/app.h"
#include "host/application/cover_watch.h"
#include "host/application/window_moves.h"
#include "host/bridge/page_bridge.h"
#include "host/gdk_event_ptr.h"

namespace host {

// X11 keeps window sizes and coordinates in 16 bits: no window may be wider
// or taller than this, or stand farther out, in physical pixels.
inline constexpr int kMaxWindowExtent = 32767;

// Everything a window is made from: the settings it was declared in the
// context or asked for at run time with, and what the application adds.
struct WindowOptions : WindowSettings {
  std::string url;  // the page's full address, app://localhost/...
  std::optional<WindowIcon> icon;
  // The radius of the rounded panel that a transparent window is cut to on
  // a desktop without a compositor (logical pixels; 0: a plain rectangle).
  int corner_radius = 0;
};

// What every web view shares: the web context (and with it the app protocol
// and the stored site data), and the switches of the test build.
struct WebViewEnvironment {
  WebKitWebContext* context = nullptr;
  // A live view whose web process the new view joins; null for the first.
  WebKitWebView* related_view = nullptr;
  bool controlled_by_automation = false;
  bool console_to_stdout = false;
};

class HostWindow;

struct WindowHooks {
  // A well-formed message from the window's page.
  std::function<void(HostWindow&, PageMessage, ResponderPtr)> on_page_message;
  // A new document replaced the page (its listeners are gone with it).
  std::function<void(HostWindow&)> on_new_document;
  // The window is gone; its label may be taken again.
  std::function<void(HostWindow&)> on_destroyed;
  // is_covered() changed.
  std::function<void(HostWindow&)> on_covered_changed;
};

class HostWindow final : public Window, public std::enable_shared_from_this<HostWindow> {
 public:
  static std::shared_ptr<HostWindow> create(const WindowOptions& options,
                                            const WebViewEnvironment& environment,
                                            WindowHooks hooks);
  ~HostWindow() override;
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  const std::string& label() const override { return label_; }
  const std::string& webview_label() const override { return label_; }
  bool is_destroyed() const override { return window_ == nullptr; }

  Result<void> show() override;
  Result<void> hide() override;
  Result<void> set_focus() override;
  Result<void> close() override;
  Result<void> destroy() override;
  Result<bool> is_visible() const override;

  Result<PhysicalPosition> outer_position() const override;
  Result<PhysicalSize> outer_size() const override;
  Result<PhysicalSize> inner_size() const override;
  Result<double> scale_factor() const override;
  Result<void> set_position(PhysicalPosition position) override;
  Result<void> set_inner_size(LogicalSize size) override;
  Result<void> start_dragging() override;

  void on_event(std::function<void(const WindowEvent&)> handler) override;

  // Queries and switches the window service offers beyond the contract.
  Result<PhysicalPosition> inner_position() const;
  Result<std::string> title() const;
  Result<bool> is_maximized() const;
  Result<bool> is_minimized() const;
  Result<bool> is_fullscreen() const;
  Result<bool> is_focused() const;
  Result<bool> is_decorated() const;
  Result<bool> is_resizable() const;
  Result<void> toggle_maximize();

  // The address of the page the view shows now ("" before the first load).
  std::string page_url() const;
  WebKitWebView* web_view() const { return view_; }
  // True while other windows hide all of it (see CoverWatch).
  bool is_covered() const { return cover_watch_ && cover_watch_->covered(); }
  // Hands a host-to-page message to the page; dropped once destroyed.
  void deliver(const Json& message);
  std::shared_ptr<Channel> channel(std::uint64_t id) { return bridge_->channel(id); }

 private:
  using EventCopy = GdkEventPtr;
  struct PointerPress {
    guint button = 0;
    double root_x = 0;
    double root_y = 0;
    guint32 time = 0;
    bool held = false;
    EventCopy event;  // the press as the web view got it
  };

  HostWindow(std::string label, WindowHooks hooks);
  // The steps of build, in their order: the page bridge, the GTK window,
  // the web view in it, a see-through background, the size and position,
  // the signal handlers, then showing the window and loading its page.
  void build(const WindowOptions& options, const WebViewEnvironment& environment);
  void make_bridge();
  void make_toplevel(const WindowOptions& options);
  void make_view(const WebViewEnvironment& environment);
  void make_transparent();
  void place(const WindowOptions& options, int width, int height);
  void connect_signals(const WebViewEnvironment& environment);
  void show_and_load(const WindowOptions& options);
  Result<void> require_alive() const;
  void emit(const WindowEvent& event);
  Result<void> apply_shape_if_needed(int width, int height);
  void stop_following_compositing();
  Result<void> drop_attention_mark();
  Result<void> pin_size(int width, int height);
  // Runs X requests of our own with X errors trapped, so that a request the
  // display refuses is an error result, never the end of the process.
  Result<void> trapped(std::string_view what, const std::function<void()>& requests) const;
  int scale() const;
  bool iconified() const;
  void release_for_page(const GdkEvent& press);

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_unmap(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer self);
  static gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                  WebKitHitTestResult*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_composited_changed(GdkScreen* screen, gpointer self);

  std::string label_;
  WindowHooks hooks_;
  std::shared_ptr<PageBridge> bridge_;
  GtkWindow* window_ = nullptr;    // owned by GTK's toplevel list; null once destroyed
  WebKitWebView* view_ = nullptr;  // a child of window_
  std::function<void(const WindowEvent&)> handler_;
  bool shaped_ = false;  // cut to the rounded panel (transparent, no compositor)
  // A transparent window's screen, followed while the window lives.
  GdkScreen* composited_screen_ = nullptr;
  gulong composited_signal_ = 0;
  int corner_radius_ = 0;
  int shape_width_ = 0;
  int shape_height_ = 0;
  // The host's own moves, told apart from the user's (monotonic time).
  WindowMoves moves_;
  bool on_screen_ = false;  // between the display's map and unmap reports
  // show() mapped the window without asking for the focus: a mark the
  // manager puts on it for that is taken off again.
  bool quiet_map_ = false;
  // Where the window stood when it was last hidden; show() puts it back.
  std::optional<PhysicalPosition> hidden_at_;
  bool user_resizable_ = true;
  std::optional<PhysicalSize> last_inner_size_;
  PointerPress press_;
  std::unique_ptr<CoverWatch> cover_watch_;  // from connect_signals until destroyed
};

// The window of this label as the host made it (its web view, its bridge),
// or null when there is none. Every window an App makes is a HostWindow; the
// services reach one through this, the one downcast from Window.
std::shared_ptr<HostWindow> find_host_window(App& app, std::string_view label);

}  // namespace host
