/*
 * Tests the host's windows on a real X display. Each WindowTest builds a fresh App in SetUp over
 * one served page, opens windows with open(), and checks four things: label reuse, listing order,
 * refusable closes, and geometry in physical pixels. It also checks that only foreign moves are
 * reported and how monitors are looked up. Checks that depend on the X server or window manager
 * poll with private_desktop::run_until for up to kPatience, because those changes land
 * asynchronously. The last test drives a page whose script writes to its title which listener ids
 * it got and each covered-state delivery; seen() parses that title back while a Cover popup is
 * moved over one window.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <webkit2/webkit2.h>
#include <nlohmann/json.hpp>

// After gtest: X11's headers define None, which gtest uses as a name.
#include <gdk/gdkx.h>

#include "host/app.h"
#include "host/application/host_window.h"
#include "host/application/page_events.h"
#include "host/private_desktop.h"
#include "host/test_pages.h"

namespace {

using namespace std::chrono_literals;

// Generous: a loaded machine delays the window manager.
constexpr auto kPatience = 15s;

// Each test gets its own App over its own pages_; TearDown resets app_, so one test's windows are
// gone before the next test builds its App.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every window this fixture opens loads this single page from /index.html.
    pages_ = test_pages::make_pages(
        {{"/index.html", "<!doctype html><title>window</title><body>window</body>"}});
    // A failed ASSERT here ends SetUp, and gtest then skips the test body, so tests never run with
    // a null app_.
    auto built = host::Builder().build(test_pages::make_context(pages_));
    ASSERT_TRUE(built.ok()) << built.error().message;
    app_ = std::move(*built);
  }
  // Resetting app_ here rather than in the destructor drops every window while the fixture is
  // still whole.
  void TearDown() override { app_.reset(); }

  // A creation error is recorded as a non-fatal failure and null is returned, so the caller's
  // ASSERT_TRUE(window) stops the test; the cast also yields null if the window is not a
  // HostWindow.
  std::shared_ptr<host::HostWindow> open(host::WindowSettings settings) {
    auto window = app_->create_window(settings);
    // The ternary keeps error() from being called on a successful result.
    EXPECT_TRUE(window.ok()) << (window.ok() ? "" : window.error().message);
    return window.ok() ? std::dynamic_pointer_cast<host::HostWindow>(*window) : nullptr;
  }

  // The title is derived from the label, so "notes" gives "probe notes"; all other fields keep
  // their WindowSettings defaults.
  static host::WindowSettings settings(const char* label) {
    host::WindowSettings settings;
    settings.label = label;
    settings.title = std::string("probe ") + label;
    return settings;
  }

  // Declared before app_, so the members are destroyed with app_ first and pages_ after it.
  test_pages::Pages pages_;
  std::unique_ptr<host::App> app_;
};

// A label is unique only among live windows: destroying a window drops it from lookup and frees
// its label for a new, distinct window.
TEST_F(WindowTest, ADestroyedWindowFreesItsLabel) {
  auto first = open(settings("notes"));
  ASSERT_TRUE(first);
  EXPECT_EQ(app_->find_window("notes"), first);
  EXPECT_EQ(first->label(), "notes");
  // A window opened this way carries the same label for its web view.
  EXPECT_EQ(first->webview_label(), "notes");

  // While the first "notes" is alive, a second one is refused with this exact message.
  auto taken = app_->create_window(settings("notes"));
  ASSERT_FALSE(taken.ok());
  EXPECT_EQ(taken.error().message, "cannot create window notes: a window with that label exists");

  ASSERT_TRUE(first->destroy().ok());
  EXPECT_TRUE(first->is_destroyed());
  EXPECT_EQ(app_->find_window("notes"), nullptr);
  // The old handle stays usable, and says why nothing works any more.
  auto shown = first->show();
  ASSERT_FALSE(shown.ok());
  EXPECT_EQ(shown.error().message, "window notes was destroyed");
  // Geometry queries on a destroyed window fail too, not only show().
  EXPECT_FALSE(first->outer_position().ok());

  auto second = open(settings("notes"));
  ASSERT_TRUE(second);
  // The reused label yields a new object; the old handle stays destroyed.
  EXPECT_NE(second, first);
  EXPECT_EQ(app_->find_window("notes"), second);
  EXPECT_FALSE(second->is_destroyed());
}

// windows() keeps creation order. Destroying b and opening it again puts it last, giving a, c, b
// rather than restoring its old slot.
TEST_F(WindowTest, WindowsAreListedOldestFirst) {
  auto a = open(settings("a"));
  auto b = open(settings("b"));
  auto c = open(settings("c"));
  ASSERT_TRUE(b->destroy().ok());
  auto b_again = open(settings("b"));
  std::vector<std::string> labels;
  for (const auto& window : app_->windows()) labels.push_back(window->label());
  EXPECT_EQ(labels, (std::vector<std::string>{"a", "c", "b"}));
}

// close() routes a CloseRequested event through the handler first. prevent_close() keeps the
// window alive, and close() still returns ok either way.
TEST_F(WindowTest, CloseAsksTheHandlerWhichMayRefuse) {
  auto window = open(settings("settings"));
  ASSERT_TRUE(window);
  std::vector<host::WindowEvent::Kind> seen;
  bool refuse = true;
  window->on_event([&](const host::WindowEvent& event) {
    seen.push_back(event.kind);
    if (event.kind == host::WindowEvent::Kind::CloseRequested && refuse) event.prevent_close();
  });

  // A refused close is not an error: the result is ok and the window stays both findable and live.
  ASSERT_TRUE(window->close().ok());
  EXPECT_FALSE(window->is_destroyed());
  EXPECT_EQ(app_->find_window("settings"), window);

  refuse = false;
  // The list is cleared so only the second close's events are compared: CloseRequested, then
  // Destroyed, in that order.
  seen.clear();
  ASSERT_TRUE(window->close().ok());
  EXPECT_TRUE(window->is_destroyed());
  EXPECT_EQ(app_->find_window("settings"), nullptr);
  std::vector<host::WindowEvent::Kind> expected{host::WindowEvent::Kind::CloseRequested,
                                                host::WindowEvent::Kind::Destroyed};
  EXPECT_EQ(seen, expected);
}

// Positions and sizes go in and come back in physical pixels; the scale-factor check confirms that
// they match the numbers given.
TEST_F(WindowTest, GeometryIsInPhysicalPixels) {
  auto keypad_settings = settings("main");
  keypad_settings.inner_size = {350, 310};
  keypad_settings.resizable = false;
  keypad_settings.decorations = false;
  keypad_settings.transparent = true;
  // The window is created hidden, so the position set before show() must hold once the window is
  // mapped.
  keypad_settings.visible = false;
  auto keypad = open(keypad_settings);
  ASSERT_TRUE(keypad);
  EXPECT_FALSE(*keypad->is_visible());

  ASSERT_TRUE(keypad->set_position({300, 200}).ok());
  ASSERT_TRUE(keypad->show().ok());
  EXPECT_TRUE(*keypad->is_visible());
  // The message after << prints the last position seen if the polling times out.
  ASSERT_TRUE(private_desktop::run_until(
      [&] {
        return *keypad->outer_position() == host::PhysicalPosition{300, 200} &&
               *keypad->outer_size() == host::PhysicalSize{350, 310};
      },
      kPatience))
      << keypad->outer_position()->x << "," << keypad->outer_position()->y;
  // With a scale of 1.0, the physical numbers above are exactly the ones that were asked for.
  EXPECT_EQ(*keypad->scale_factor(), 1.0);

  // The page sets the height of a window the user cannot resize.
  ASSERT_TRUE(keypad->set_inner_size({350, 140}).ok());
  // The host may still resize a window that resizable = false denies to the user.
  EXPECT_TRUE(private_desktop::run_until(
      [&] {
        return *keypad->inner_size() == host::PhysicalSize{350, 140};
      },
      kPatience))
      << keypad->inner_size()->width << "x" << keypad->inner_size()->height;
}

// With a window manager, the outer rectangle includes the frame: it is taller than the inner one
// and starts higher.
TEST_F(WindowTest, ADecoratedWindowsOuterRectangleHoldsItsFrame) {
  // Frames come from the window manager; a bare X server has none.
  const char* manager = gdk_x11_screen_get_window_manager_name(gdk_screen_get_default());
  // When no manager runs, GDK names it "unknown", and a bare window has no frame to measure.
  if (std::string(manager) == "unknown") GTEST_SKIP() << "no window manager runs on this display";

  // The title bar lies above the page.
  auto framed = open(settings("framed"));
  ASSERT_TRUE(framed);
  EXPECT_TRUE(private_desktop::run_until(
      [&] {
        return framed->outer_size()->height > framed->inner_size()->height &&
               framed->outer_position()->y < framed->inner_position()->y;
      },
      kPatience))
      << "outer " << framed->outer_position()->y << " + " << framed->outer_size()->height
      << ", inner " << framed->inner_position()->y << " + " << framed->inner_size()->height;
}

// Only moves made by others raise Moved, and each such move raises it exactly once.
TEST_F(WindowTest, MovesByOthersAreReportedOnce) {
  auto window_settings = settings("main");
  window_settings.decorations = false;
  // The start position is given in logical pixels. At a scale of 1 it lands at physical 100,100,
  // which the wait below confirms.
  window_settings.position = host::LogicalPosition{100, 100};
  auto window = open(window_settings);
  ASSERT_TRUE(window);
  ASSERT_TRUE(private_desktop::run_until(
      [&] {
        return *window->outer_position() == host::PhysicalPosition{100, 100};
      },
      kPatience));

  // The handler is attached only after the initial placement, so that placement is not counted.
  std::vector<host::PhysicalPosition> moves;
  window->on_event([&](const host::WindowEvent& event) {
    if (event.kind == host::WindowEvent::Kind::Moved) moves.push_back(event.position);
  });
  // The host's own move is not the user's: it is not reported.
  ASSERT_TRUE(window->set_position({150, 120}).ok());
  ASSERT_TRUE(private_desktop::run_until(
      [&] {
        return *window->outer_position() == host::PhysicalPosition{150, 120};
      },
      kPatience));
  // The pause lets a late Moved from the host's own move arrive before the list is checked.
  private_desktop::run_for(200ms);
  EXPECT_TRUE(moves.empty());

  // A move made by another X client is.
  GdkWindow* gdk_window =
      gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(window->web_view())));
  const auto xid = std::to_string(gdk_x11_window_get_xid(gdk_window));
  ASSERT_TRUE(private_desktop::run_command({"xdotool", "windowmove", xid, "640", "480"}));
  ASSERT_TRUE(private_desktop::run_until(
      [&] {
        return !moves.empty() && moves.back() == host::PhysicalPosition{640, 480};
      },
      kPatience));
  // A second pause, so that a duplicate report of the foreign move would be caught.
  private_desktop::run_for(200ms);
  EXPECT_EQ(moves.size(), 1u);
}

// Monitors are half-open rectangles from the primary's origin. For a 1920-pixel-wide primary, x
// 1919 is inside and x 1920 is not; the same holds at the bottom edge, and negative coordinates
// fall outside.
TEST_F(WindowTest, MonitorsCoverTheWholeScreen) {
  auto primary = app_->primary_monitor();
  ASSERT_TRUE(primary.ok()) << primary.error().message;
  EXPECT_EQ(primary->position, (host::PhysicalPosition{0, 0}));
  ASSERT_GT(primary->size.width, 0u);
  ASSERT_GT(primary->size.height, 0u);

  // Converted to signed so the cases can hold -1 and compare against the edges.
  const auto right = static_cast<std::int32_t>(primary->size.width);
  const auto bottom = static_cast<std::int32_t>(primary->size.height);
  struct Case {
    host::PhysicalPosition point;
    bool inside;
  };
  // Cases: both inside corners, one step past the right and bottom edges, a negative x, and a
  // point far off screen.
  const Case cases[] = {{{0, 0}, true},      {{right - 1, bottom - 1}, true},
                        {{right, 0}, false}, {{0, bottom}, false},
                        {{-1, 10}, false},   {{5000, 5000}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.point.x) + "," + std::to_string(c.point.y));
    auto monitor = app_->monitor_from_point(c.point);
    ASSERT_TRUE(monitor.ok());
    // An ok result holding no value means no monitor contains the point.
    ASSERT_EQ(monitor->has_value(), c.inside);
    if (c.inside) {
      // Each point inside is expected to resolve to a monitor the primary's size.
      EXPECT_EQ((*monitor)->size, primary->size);
    }
  }
}

// A page that listens for the covered state, once at load and again each
// time the test calls window.__listen(). Its title holds the listener ids the
// host answered and, in order, every delivery as {"id", "covered"}.
const char* const kCoveredDocument = R"(<!doctype html><html><head><title>{}</title>
<script type="module" src="/assets/covered.js"></script></head><body>covered</body></html>)";
// __hostDeliver keeps only window-covered events. __listen records the id the host answers for
// event.listen, and every change rewrites the title as JSON.
const char* const kCoveredScript = R"JS(
const seen = { listening: [], heard: [] };
const show = () => { document.title = JSON.stringify(seen); };
window.__hostDeliver = (message) => {
  if (message.kind !== "event" || message.event !== "window-covered") return;
  seen.heard.push({ id: message.id, covered: message.payload });
  show();
};
window.__listen = async () => {
  seen.listening.push(await window.webkit.messageHandlers.host.postMessage(JSON.stringify(
      { kind: "service", name: "event.listen", args: { event: "window-covered", target: "any" } })));
  show();
};
window.__listen();
)JS";

// An undecorated window of the test's own, drawn over whatever lies below it.
class Cover {
 public:
  // A popup window is placed exactly where gtk_window_move puts it, which lets the test cover a
  // window at known coordinates.
  Cover(int x, int y, int width, int height)
      : window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_POPUP))) {
    gtk_window_move(window_, x, y);
    gtk_window_set_default_size(window_, width, height);
    gtk_widget_show(GTK_WIDGET(window_));
  }
  // Destroying the popup removes it from the screen, which uncovers whatever it lay over.
  ~Cover() { gtk_widget_destroy(GTK_WIDGET(window_)); }
  // Copying is disabled so that each GtkWindow is destroyed exactly once.
  Cover(const Cover&) = delete;
  Cover& operator=(const Cover&) = delete;
  void move(int x, int y) { gtk_window_move(window_, x, y); }

 private:
  GtkWindow* window_;
};

// Before the script first writes, the title is the document's literal "{}". That parses to an
// object without the two arrays, so the empty default is returned, as it is for a missing title or
// text that is not JSON.
nlohmann::json seen(const host::HostWindow& window) {
  const char* title = webkit_web_view_get_title(window.web_view());
  auto parsed = nlohmann::json::parse(title ? title : "", nullptr, false);
  if (!parsed.is_object() || !parsed["listening"].is_array() || !parsed["heard"].is_array())
    return {{"listening", nlohmann::json::array()}, {"heard", nlohmann::json::array()}};
  return parsed;
}

// One delivery in the shape the page script records it.
nlohmann::json covered(const nlohmann::json& id, bool state) {
  return {{"id", id}, {"covered", state}};
}

TEST(CoveredWindow, ItsPageHearsTheStateWhenItListensAndAtEachChangeAndNoOtherPageDoes) {
  // A display of this test alone and no window manager: the windows stand
  // and stack exactly as made, and nothing of another test lies over them.
  ASSERT_TRUE(private_desktop::ensure());
  auto pages = test_pages::make_pages(
      {{"/index.html", kCoveredDocument}, {"/assets/covered.js", kCoveredScript}});
  // event.listen is granted to both windows, so each page gets a listener id.
  auto built = host::Builder().build(test_pages::make_context(
      pages, {}, test_pages::grants({"event.listen"}, {"keypad", "elsewhere"})));
  ASSERT_TRUE(built.ok()) << built.error().message;
  auto& app = **built;

  // Each window is 300 x 200 at y 100, keypad at x 100 and elsewhere at x 800, so a cover spanning
  // x 50 to 450 never reaches elsewhere.
  const auto open = [&](const char* label, double x) {
    host::WindowSettings settings;
    settings.label = label;
    settings.decorations = false;
    settings.inner_size = {300, 200};
    settings.position = host::LogicalPosition{x, 100};
    auto window = app.create_window(settings);
    EXPECT_TRUE(window.ok());
    return window.ok() ? std::dynamic_pointer_cast<host::HostWindow>(*window) : nullptr;
  };
  auto keypad = open("keypad", 100);
  auto elsewhere = open("elsewhere", 800);
  ASSERT_TRUE(keypad && elsewhere);

  // Uncovered at first, which each listener hears at once.
  const auto listening = [](const host::HostWindow& window, std::size_t count) {
    return private_desktop::run_until([&] { return seen(window)["listening"].size() == count; },
                                      kPatience);
  };
  ASSERT_TRUE(listening(*keypad, 1) && listening(*elsewhere, 1))
      << seen(*keypad).dump() << " / " << seen(*elsewhere).dump();
  const auto first = seen(*keypad)["listening"][0];
  // The expected delivery log of the keypad's page. It starts with the uncovered state sent when
  // the first listener was added.
  nlohmann::json heard = nlohmann::json::array({covered(first, false)});
  // Each step adds what the keypad's page hears then, and nothing more.
  const auto step = [&](std::initializer_list<nlohmann::json> more, const char* what) {
    for (const auto& entry : more) heard.push_back(entry);
    EXPECT_TRUE(
        private_desktop::run_until([&] { return seen(*keypad)["heard"] == heard; }, kPatience))
        << what << ": heard " << seen(*keypad)["heard"].dump() << ", expected " << heard.dump();
  };
  // No new entry: this only confirms the initial false arrived.
  step({}, "listening");
  const auto other = seen(*elsewhere)["listening"][0];
  ASSERT_TRUE(private_desktop::run_until(
      [&] { return seen(*elsewhere)["heard"] == nlohmann::json::array({covered(other, false)}); },
      kPatience))
      << seen(*elsewhere).dump();

  nlohmann::json second;
  {
    // The cover spans x 50 to 450 and y 50 to 350, which contains the keypad's x 100 to 400, y 100
    // to 300 entirely.
    Cover cover(50, 50, 400, 300);
    step({covered(first, true)}, "covered whole");
    // A strip of the keypad shows: no longer covered.
    cover.move(150, 150);
    // After the move the cover spans x 150 to 550, leaving the keypad's strip from x 100 to 150
    // bare.
    step({covered(first, false)}, "covered in part");
    cover.move(50, 50);
    step({covered(first, true)}, "covered whole again");

    // A listener added now hears at once that the window is covered.
    webkit_web_view_evaluate_javascript(keypad->web_view(), "window.__listen()", -1, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
    // The second __listen call adds a second id to the page's list.
    ASSERT_TRUE(listening(*keypad, 2)) << seen(*keypad).dump();
    second = seen(*keypad)["listening"][1];
    // Only the new listener gets the current state; the first one hears nothing new here.
    step({covered(second, true)}, "listening again");
  }
  // The cover is gone: each listener of the page hears it once.
  step({covered(first, false), covered(second, false)}, "uncovered");
  // The host's own query agrees with the last state it sent.
  EXPECT_FALSE(keypad->is_covered());
  // The other window was never covered and heard nothing after its start.
  EXPECT_EQ(seen(*elsewhere)["heard"], nlohmann::json::array({covered(other, false)}));
}

}  // namespace
