#include "host/services/shortcut_service.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include "host/gobject_ptr.h"

namespace host {

namespace {

struct ModifierMapDeleter {
  void operator()(XModifierKeymap* map) const { XFreeModifiermap(map); }
};

// Which of Mod1..Mod5 a keyboard uses for Alt, Super, Num Lock and Scroll
// Lock depends on its map. A lock key on no modifier gives 0 (it needs no
// grab variant); Alt and Super fall back to their usual Mod1 and Mod4.
struct ModifierMasks {
  unsigned alt = 0;
  unsigned super = 0;
  unsigned num_lock = 0;
  unsigned scroll_lock = 0;
};

ModifierMasks read_modifier_masks(Display* x) {
  std::unique_ptr<XModifierKeymap, ModifierMapDeleter> map(XGetModifierMapping(x));
  auto mask_of = [&](std::initializer_list<KeySym> keysyms) -> unsigned {
    if (!map) return 0;
    for (KeySym keysym : keysyms) {
      KeyCode code = XKeysymToKeycode(x, keysym);
      if (code == 0) continue;
      for (int modifier = Mod1MapIndex; modifier <= Mod5MapIndex; ++modifier)
        for (int k = 0; k < map->max_keypermod; ++k)
          if (map->modifiermap[modifier * map->max_keypermod + k] == code) return 1u << modifier;
    }
    return 0;
  };
  ModifierMasks masks;
  masks.alt = mask_of({XK_Alt_L, XK_Alt_R});
  masks.super = mask_of({XK_Super_L, XK_Super_R});
  masks.num_lock = mask_of({XK_Num_Lock});
  masks.scroll_lock = mask_of({XK_Scroll_Lock});
  if (masks.alt == 0) masks.alt = Mod1Mask;
  if (masks.super == 0) masks.super = Mod4Mask;
  return masks;
}

struct Registration {
  Shortcut shortcut;
  ShortcutHandler handler;
  KeyCode keycode = 0;
  unsigned modifiers = 0;  // X modifier mask, without the lock keys
  bool held = false;       // pressed and not yet released
};

constexpr unsigned kModifierBits =
    ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;

}  // namespace

struct GlobalShortcutService::Impl {
  App* app = nullptr;
  GObjectPtr<GdkDisplay> display;
  Display* x = nullptr;
  ::Window root = 0;
  GdkWindow* root_window = nullptr;  // owned by the display
  ModifierMasks masks;
  std::vector<std::unique_ptr<Registration>> registrations;

  ~Impl() {
    if (!display) return;
    for (const auto& registration : registrations) ungrab(*registration);
    gdk_window_remove_filter(root_window, &Impl::filter, this);
  }

  Result<void> attach_display() {
    if (display) return {};
    GdkDisplay* current = gdk_display_get_default();
    if (!current) return make_error("global shortcuts need a display, and none is open");
    if (!GDK_IS_X11_DISPLAY(current)) return make_error("global shortcuts need an X11 display");
    display = GObjectPtr<GdkDisplay>::retain(current);
    x = gdk_x11_display_get_xdisplay(current);
    root_window = gdk_screen_get_root_window(gdk_display_get_default_screen(current));
    root = gdk_x11_window_get_xid(root_window);
    masks = read_modifier_masks(x);
    // Without this a held key sends release-press pairs at the repeat rate,
    // which would read as the user letting go and pressing again.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(x, True, &supported);
    gdk_window_add_filter(root_window, &Impl::filter, this);
    return {};
  }

  // A grab matches the modifier state exactly, so Caps Lock, Num Lock and
  // Scroll Lock each need a variant of their own, in every combination.
  std::vector<unsigned> lock_variants() const {
    std::vector<unsigned> variants{0};
    for (unsigned lock : {static_cast<unsigned>(LockMask), masks.num_lock, masks.scroll_lock}) {
      if (lock == 0 || std::find(variants.begin(), variants.end(), lock) != variants.end())
        continue;
      const std::size_t count = variants.size();
      for (std::size_t i = 0; i < count; ++i) variants.push_back(variants[i] | lock);
    }
    return variants;
  }

  unsigned ignored_modifiers() const {
    return static_cast<unsigned>(LockMask) | masks.num_lock | masks.scroll_lock;
  }

  unsigned x_modifiers(unsigned modifiers) const {
    unsigned mask = 0;
    if (modifiers & KeyCombination::Shift) mask |= ShiftMask;
    if (modifiers & KeyCombination::Control) mask |= ControlMask;
    if (modifiers & KeyCombination::Alt) mask |= masks.alt;
    if (modifiers & KeyCombination::Super) mask |= masks.super;
    return mask;
  }

  // Returns the X error code of the first grab that failed, or 0.
  int grab(const Registration& registration) {
    gdk_x11_display_error_trap_push(display.get());
    for (unsigned variant : lock_variants())
      XGrabKey(x, registration.keycode, registration.modifiers | variant, root, False,
               GrabModeAsync, GrabModeAsync);
    // Pops after an XSync, so a BadAccess from any variant is known here.
    return gdk_x11_display_error_trap_pop(display.get());
  }

  // Only this client's own grabs are released, so this is safe for variants
  // that another program holds. Popping the trap waits for the server, so
  // the key is free for others once this returns.
  void ungrab(const Registration& registration) {
    gdk_x11_display_error_trap_push(display.get());
    for (unsigned variant : lock_variants())
      XUngrabKey(x, registration.keycode, registration.modifiers | variant, root);
    [[maybe_unused]] int ignored = gdk_x11_display_error_trap_pop(display.get());
  }

  static GdkFilterReturn filter(GdkXEvent* native, GdkEvent* /*event*/, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    auto* event = static_cast<XEvent*>(native);
    if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
    const XKeyEvent& key = event->xkey;
    if (key.window != self->root) return GDK_FILTER_CONTINUE;

    Registration* matched = nullptr;
    ShortcutState state = ShortcutState::Pressed;
    if (event->type == KeyPress) {
      const unsigned modifiers = key.state & kModifierBits & ~self->ignored_modifiers();
      for (const auto& registration : self->registrations)
        if (registration->keycode == key.keycode && registration->modifiers == modifiers)
          matched = registration.get();
      if (!matched) return GDK_FILTER_CONTINUE;
      // A held key repeats its press; only the first one counts.
      if (matched->held) return GDK_FILTER_REMOVE;
      matched->held = true;
    } else {
      // Matched on the key alone: users let go of Ctrl and Alt before the
      // key, and the release still belongs to the press.
      for (const auto& registration : self->registrations)
        if (registration->keycode == key.keycode && registration->held)
          matched = registration.get();
      if (!matched) return GDK_FILTER_CONTINUE;
      matched->held = false;
      state = ShortcutState::Released;
    }
    // Copies, so a handler that registers another shortcut cannot pull the
    // registration out from under its own call.
    ShortcutHandler handler = matched->handler;
    Shortcut shortcut = matched->shortcut;
    if (handler && self->app) handler(*self->app, shortcut, state);
    return GDK_FILTER_REMOVE;
  }
};

GlobalShortcutService::GlobalShortcutService() : impl_(std::make_unique<Impl>()) {}
GlobalShortcutService::~GlobalShortcutService() = default;

Result<void> GlobalShortcutService::init(App& app) {
  impl_->app = &app;
  return {};
}

bool GlobalShortcutService::handle(App& /*app*/, ServiceCall& /*call*/) {
  // Pages register no shortcuts: every operation is unknown to them.
  return false;
}

Result<void> GlobalShortcutService::register_shortcut(std::string_view text,
                                                      ShortcutHandler handler) {
  if (!impl_->app) return make_error("global shortcut service is not initialised");
  Result<KeyCombination> combination = parse_key_combination(text);
  if (!combination) return combination.error();
  if (Result<void> attached = impl_->attach_display(); !attached) return attached;

  auto registration = std::make_unique<Registration>();
  registration->shortcut = Shortcut{std::string(text)};
  registration->handler = std::move(handler);
  registration->keycode = XKeysymToKeycode(impl_->x, combination->keysym);
  registration->modifiers = impl_->x_modifiers(combination->modifiers);
  if (registration->keycode == 0)
    return make_error(std::string(text) + ": no key on this keyboard makes it");
  for (const auto& existing : impl_->registrations)
    if (existing->keycode == registration->keycode &&
        existing->modifiers == registration->modifiers)
      return make_error(std::string(text) + " is already registered as " + existing->shortcut.text);

  if (int code = impl_->grab(*registration); code != 0) {
    impl_->ungrab(*registration);
    if (code == BadAccess)
      return make_error(std::string(text) + " is already grabbed by another program");
    return make_error("cannot grab " + std::string(text) + ": X error " + std::to_string(code));
  }
  impl_->registrations.push_back(std::move(registration));
  return {};
}

}  // namespace host
