/*
 * Checks how shortcut text is parsed and how GlobalShortcutService grabs keys on a private X
 * server. Each GlobalShortcutGrab test first calls private_desktop::ensure(), starts the service
 * with a BareApp and registers a callback that records each reported state in states_. OtherClient
 * opens a second X connection to the same display, so a grab the service holds shows up there as
 * BadAccess. Keystrokes are typed by xdotool through run_command, which keeps the GTK main loop
 * serving the events they cause.
 */
#include "host/services/shortcut_service.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bare_app.h"
#include "private_desktop.h"

// Last: Xlib's macros (None, Bool) would break the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

namespace host {
// Readable failures: "Pressed" rather than the enum's bytes.
inline void PrintTo(ShortcutState state, std::ostream* out) {
  *out << (state == ShortcutState::Pressed ? "Pressed" : "Released");
}
}  // namespace host

namespace {

using host::KeyCombination;
using host::ShortcutState;

// modifiers and keysym are checked only when error is null; the error cases leave them at 0.
struct ParseCase {
  const char* text;
  unsigned modifiers;
  KeySym keysym;
  const char* error;  // null when the text parses
};

TEST(KeyCombinationText, ParsesModifiersAndKeyNamesInAnyCase) {
  const ParseCase cases[] = {
      {"ctrl+alt+space", KeyCombination::Control | KeyCombination::Alt, XK_space, nullptr},
      {"Ctrl+Alt+Space", KeyCombination::Control | KeyCombination::Alt, XK_space, nullptr},
      {"shift+super+a", KeyCombination::Shift | KeyCombination::Super, XK_a, nullptr},
      {"CONTROL+Meta+A", KeyCombination::Control | KeyCombination::Super, XK_a, nullptr},
      {"alt+f5", KeyCombination::Alt, XK_F5, nullptr},
      {"shift+page_up", KeyCombination::Shift, XK_Page_Up, nullptr},
      {"space", 0, XK_space, nullptr},
      {"", 0, 0, "shortcut \"\" names no key"},
      {"ctrl+", 0, 0, "shortcut \"ctrl+\" names no key"},
      {"ctrl+alt", 0, 0, "shortcut \"ctrl+alt\" names no key"},
      {"ctrl++space", 0, 0, "shortcut \"ctrl++space\" has an empty part"},
      {"ctrl+alt+nosuchkey", 0, 0, "shortcut \"ctrl+alt+nosuchkey\": unknown key \"nosuchkey\""},
      {"hyper+x", 0, 0,
       "shortcut \"hyper+x\": unknown modifier \"hyper\" (expected ctrl, alt, shift or super)"},
      {"a+b", 0, 0,
       "shortcut \"a+b\": unknown modifier \"a\" (expected ctrl, alt, shift or super)"},
  };
  // SCOPED_TRACE adds the input text to every failure inside the loop, so a failing case names
  // itself.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = host::parse_key_combination(c.text);
    if (c.error) {
      ASSERT_FALSE(parsed.ok());
      EXPECT_EQ(parsed.error().message, c.error);
    } else {
      // The streamed message is only built when the assertion fails, so error() is read only from
      // a result that failed.
      ASSERT_TRUE(parsed.ok()) << parsed.error().message;
      EXPECT_EQ(parsed->modifiers, c.modifiers);
      EXPECT_EQ(parsed->keysym, c.keysym);
    }
  }
}

// Another program on the same X server, with its own connection.
class OtherClient {
 public:
  // XOpenDisplay gives null when it cannot connect; connected() reports this, and the destructor
  // closes only a connection that opened.
  explicit OtherClient(const char* display) : x_(XOpenDisplay(display)) {}
  ~OtherClient() {
    if (x_) XCloseDisplay(x_);
  }
  bool connected() const { return x_ != nullptr; }

  // The X error code of the grab, 0 when it succeeded.
  int grab(KeySym keysym, unsigned modifiers) {
    return trapped([&] {
      XGrabKey(x_, code(keysym), modifiers, root(), False, GrabModeAsync, GrabModeAsync);
    });
  }
  void ungrab(KeySym keysym, unsigned modifiers) {
    trapped([&] { XUngrabKey(x_, code(keysym), modifiers, root()); });
  }

 private:
  // A function-local static is shared by every instance because an Xlib error handler is a plain
  // function pointer with no user data to reach an object through.
  static int& last_error() {
    static int code = 0;
    return code;
  }
  // Records the error code in place of Xlib's default handler, which would print the error and end
  // the process.
  static int record(Display*, XErrorEvent* event) {
    last_error() = event->error_code;
    return 0;
  }
  template <class F>
  int trapped(F request) {
    last_error() = 0;
    auto previous = XSetErrorHandler(&OtherClient::record);
    request();
    // X requests are buffered and their errors come back later, so XSync sends the request and
    // waits for the server's answer, making sure any error reaches record() before the previous
    // handler is put back.
    XSync(x_, False);
    XSetErrorHandler(previous);
    return last_error();
  }
  KeyCode code(KeySym keysym) { return XKeysymToKeycode(x_, keysym); }
  ::Window root() { return DefaultRootWindow(x_); }

  Display* x_;
};

// Xvfb's keyboard map puts Alt on Mod1 and Num Lock on Mod2.
constexpr unsigned kCtrlAlt = ControlMask | Mod1Mask;

// app_ is declared before service_, so service_ is destroyed first and never outlives the app it
// was given in init().
class GlobalShortcutGrab : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(private_desktop::ensure());
    display_name_ = gdk_display_get_name(gdk_display_get_default());
    service_ = std::make_unique<host::GlobalShortcutService>();
    ASSERT_TRUE(service_->init(app_).ok());
  }

  // Each callback must receive the fixture's own app and a shortcut whose text equals
  // registered_text_; a test that registers other text would fail these checks.
  host::Result<void> register_recording(const char* text) {
    return service_->register_shortcut(
        text, [this](host::App& app, const host::Shortcut& shortcut, ShortcutState state) {
          EXPECT_EQ(&app, &app_);
          EXPECT_EQ(shortcut.text, registered_text_);
          states_.push_back(state);
        });
  }

  std::string display_name_;
  bare_app::BareApp app_;
  std::unique_ptr<host::GlobalShortcutService> service_;
  std::string registered_text_ = "ctrl+alt+space";
  std::vector<ShortcutState> states_;
};

TEST_F(GlobalShortcutGrab, HoldsEveryLockVariantAgainstOtherPrograms) {
  ASSERT_TRUE(register_recording("ctrl+alt+space").ok());
  OtherClient other(display_name_.c_str());
  ASSERT_TRUE(other.connected());
  const struct {
    const char* variant;
    unsigned modifiers;
  } variants[] = {
      {"plain", kCtrlAlt},
      {"caps lock", kCtrlAlt | LockMask},
      {"num lock", kCtrlAlt | Mod2Mask},
      {"caps and num lock", kCtrlAlt | LockMask | Mod2Mask},
  };
  // Caps Lock (LockMask) and Num Lock (Mod2Mask) change the modifier state the server matches, so
  // holding the shortcut means holding all four combinations; a second client's grab of any one of
  // them must give BadAccess.
  for (const auto& v : variants) {
    SCOPED_TRACE(v.variant);
    EXPECT_EQ(other.grab(XK_space, v.modifiers), BadAccess);
  }

  // Gone with the service: every combination of the key is free again.
  service_.reset();
  // A grab with AnyModifier succeeds only when no other client holds any combination of the key,
  // so 0 shows that every variant was released.
  EXPECT_EQ(other.grab(XK_space, AnyModifier), 0);
}

TEST_F(GlobalShortcutGrab, FailsWhenAnotherProgramHoldsOneVariantAndKeepsNone) {
  OtherClient holder(display_name_.c_str());
  ASSERT_TRUE(holder.connected());
  // The variant grabbed last, so every other one was ours for a moment.
  ASSERT_EQ(holder.grab(XK_space, kCtrlAlt | LockMask | Mod2Mask), 0);

  auto registered = register_recording("ctrl+alt+space");
  ASSERT_FALSE(registered.ok());
  EXPECT_EQ(registered.error().message, "ctrl+alt+space is already grabbed by another program");

  // After the holder lets go, the AnyModifier grab below succeeds only if the failed registration
  // gave back every variant it had already grabbed.
  holder.ungrab(XK_space, kCtrlAlt | LockMask | Mod2Mask);
  OtherClient third(display_name_.c_str());
  ASSERT_TRUE(third.connected());
  // AnyModifier fails if any single combination of the key is still held.
  EXPECT_EQ(third.grab(XK_space, AnyModifier), 0);
}

TEST_F(GlobalShortcutGrab, RefusesTextThatDoesNotParseAndADuplicate) {
  auto unparsed = register_recording("ctrl+alt+nosuchkey");
  ASSERT_FALSE(unparsed.ok());
  EXPECT_EQ(unparsed.error().message, "shortcut \"ctrl+alt+nosuchkey\": unknown key \"nosuchkey\"");

  // The duplicate is detected after parsing: "Alt+Ctrl+Space" differs in text but names the same
  // modifiers and key, and the error quotes the first registration's text.
  ASSERT_TRUE(register_recording("ctrl+alt+space").ok());
  auto again = register_recording("Alt+Ctrl+Space");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message, "Alt+Ctrl+Space is already registered as ctrl+alt+space");
}

// Without init() there is no X connection, so registration is refused with an error rather than
// grabbing anything.
TEST(GlobalShortcutService, RefusesRegistrationBeforeInit) {
  host::GlobalShortcutService service;
  auto registered = service.register_shortcut(
      "ctrl+alt+space", [](host::App&, const host::Shortcut&, ShortcutState) {});
  ASSERT_FALSE(registered.ok());
  EXPECT_EQ(registered.error().message, "global shortcut service is not initialised");
}

struct KeyCase {
  const char* name;
  std::vector<std::string> xdotool;  // arguments after "xdotool"
  std::vector<ShortcutState> expected;
};

// Keys go in as XTest events (xdotool), as if typed: the modifiers first, and
// let go of before the key.
TEST_F(GlobalShortcutGrab, ReportsOnePressAndOneReleasePerKeystroke) {
  ASSERT_TRUE(register_recording("ctrl+alt+space").ok());
  const KeyCase cases[] = {
      {"tap",
       {"keydown", "ctrl", "keydown", "alt", "keydown", "space", "keyup", "ctrl", "keyup", "alt",
        "keyup", "space"},
       {ShortcutState::Pressed, ShortcutState::Released}},
      // Longer than the 660 ms repeat delay: the key repeats while held.
      {"held",
       {"keydown", "ctrl", "keydown", "alt", "keydown", "space", "sleep", "1.2", "keyup", "ctrl",
        "keyup", "alt", "keyup", "space"},
       {ShortcutState::Pressed, ShortcutState::Released}},
      {"with num lock on",
       {"key", "Num_Lock", "keydown", "ctrl", "keydown", "alt", "keydown", "space", "keyup",
        "space", "keyup", "alt", "keyup", "ctrl", "key", "Num_Lock"},
       {ShortcutState::Pressed, ShortcutState::Released}},
      {"without alt",
       {"keydown", "ctrl", "keydown", "space", "keyup", "space", "keyup", "ctrl"},
       {}},
      {"with shift too",
       {"keydown", "ctrl", "keydown", "alt", "keydown", "shift", "keydown", "space", "keyup",
        "space", "keyup", "shift", "keyup", "alt", "keyup", "ctrl"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // states_ is cleared so that each case counts only the reports its own keystrokes caused.
    states_.clear();
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), c.xdotool.begin(), c.xdotool.end());
    // run_command runs the main loop while xdotool runs, so the grab events are delivered as they
    // happen rather than after the command ends.
    ASSERT_TRUE(private_desktop::run_command(argv));
    // The events may still be on their way when xdotool ends.
    private_desktop::run_until(
        [&] { return states_.size() >= c.expected.size() && !c.expected.empty(); },
        std::chrono::milliseconds(c.expected.empty() ? 300 : 2000));
    // The extra 100 ms catches reports beyond the expected ones, such as a second Pressed from key
    // repeat in the "held" case; when nothing is expected, the wait condition above never holds,
    // so it waits out the full 300 ms to notice any stray report.
    private_desktop::run_for(std::chrono::milliseconds(100));
    EXPECT_EQ(states_, c.expected);
  }
}

}  // namespace
