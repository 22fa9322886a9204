#pragma once
// Whether the windows stacked above one window hide all of it, from their
// rectangles alone: the X server's own visibility reports cannot tell for a
// window it redirects, which it does by itself for every transparent one.
// The stacking is kept from the server's reports about the screen's top
// windows (WindowStack), so that a check asks the server only what no report
// has told it.

#include <cstdint>
#include <optional>
#include <vector>

#include "host/core/pixel_rect.h"

namespace host {

// True when the union of `above` holds every pixel of `target`: windows'
// rectangles on the screen, borders included, in physical pixels. An empty
// target is hidden by anything; empty rectangles above hide nothing.
bool hidden_by(const PixelRect& target, const std::vector<PixelRect>& above);

// A window as the X server names it.
using WindowId = std::uint64_t;

// One report the X server made about a child of the root.
struct StackReport {
  enum class Kind {
    created,     // on top and unmapped, of `rect`; whether it draws is not told
    removed,     // destroyed, or reparented into another window
    adopted,     // reparented into the root at rect.x, rect.y: on top and unmapped
    configured,  // now of `rect`, just above `below` (at the bottom when 0)
    moved,       // to rect.x, rect.y by its gravity, when the root changed size
    mapped,
    unmapped,
    raised,   // circulated to the top
    lowered,  // circulated to the bottom
  };
  Kind kind;
  WindowId id = 0;
  PixelRect rect{};
  WindowId below = 0;
  // The number of the last request of ours the server had read when it
  // made the report.
  std::uint64_t serial = 0;
};

// The children of the screen's root window bottom to top, kept from the
// server's reports about them. What no report tells stays unknown until
// `describe` gives the server's answer: the rectangle and state of a window
// that was there when the order was taken, and whether a window draws at
// all. A report that does not fit (a window or sibling the stack does not
// hold, a window created twice) puts the stack out of step: its order must
// be asked of the server again.
class WindowStack {
 public:
  struct Entry {
    WindowId id = 0;
    std::optional<PixelRect> rect;  // on the screen, borders included
    std::optional<bool> mapped;
    std::optional<bool> draws;  // false for an input-only window
    bool gone = false;          // the server knew it no longer when asked
  };

  // The order the server answered to request `answered`; back in step. What
  // the stack knew of a window it held is kept (only the order went wrong),
  // so that a busy screen is not asked about every window again; the others
  // are unknown.
  void reset(const std::vector<WindowId>& bottom_to_top, std::uint64_t answered = 0);
  bool in_step() const { return in_step_; }
  bool holds(WindowId id) const { return find(id) != windows_.size(); }
  const std::vector<Entry>& windows() const { return windows_; }

  // A report made after the order was answered moves windows in it and
  // tells their state. One made before is already in the order, but the
  // rectangle or mapping it tells may be newer than what was kept of the
  // window: only that is taken from it, and a window it names that the
  // order does not hold was gone by then.
  void follow(const StackReport& report);
  // What the server answered when asked about the window.
  void describe(WindowId id, PixelRect rect, bool mapped, bool draws);
  // The server, asked about the window, knew it no longer: its report is
  // on its way. It hides nothing, and the answer for it waits on that report.
  void gone(WindowId id);

  // What the answer for `own` waits on: `own` itself while its rectangle is
  // unknown, else each window above it that may be mapped and may overlap
  // it and of which something that decides is unknown. Empty while out of
  // step or while `own` is not held.
  std::vector<WindowId> unknown_for(WindowId own) const;
  // Whether the mapped windows that draw above `own` hide all of it;
  // nothing while out of step, while `own` is not held or gone, or while
  // something `unknown_for` names is unknown.
  std::optional<bool> covered(WindowId own) const;

 private:
  std::size_t find(WindowId id) const;
  void follow_in_order(const StackReport& report);
  void follow_state(const StackReport& report);
  // The windows above `own` that may decide its answer, or nothing when
  // the answer cannot be given; `unknown` collects what it waits on.
  std::optional<std::vector<PixelRect>> above(WindowId own, std::vector<WindowId>* unknown) const;
  void out_of_step() { in_step_ = false; }

  std::vector<Entry> windows_;
  bool in_step_ = false;
  std::uint64_t answered_ = 0;
};

}  // namespace host
