#pragma once
// The moves a window makes on the host's own request, told apart from the
// user's, and brought to the place asked for whatever the window manager
// does with the request. Plain C++: the window feeds it what the display
// reports, with the time, and makes the requests it answers.
//
// Window managers differ in where a window lands that is mapped at a place
// asked for: most put it there, i3 puts its floating windows 2 px right
// and 18 px down of it (as if a frame stood there that the window lacks),
// while it honours a move of a window already mapped to the pixel. So a
// request made before the map is checked when the window maps and, if it
// landed elsewhere, asked for once more, now that the window is mapped;
// the difference it landed by is kept and taken off the next request made
// before a map, so a window shown again lands in place at once. No place a
// request of the host produced is ever reported as a move.

#include <cstdint>
#include <optional>

#include "host/app.h"

namespace host {

class WindowMoves {
 public:
  // How long the reports after a request may take to show the window at
  // its place; reports that come later are the user's or the manager's.
  static constexpr std::int64_t kSettleTime_us = 1'000'000;
  // A landing farther off than this in either direction is no frame the
  // manager imagined but a place of its own choosing: it is corrected, but
  // not taken off later requests.
  static constexpr std::int32_t kLargestMapOffset = 100;

  // The host wants the window at `target`; `mapped`: whether it is on the
  // screen now. Answers the place to ask the display for.
  PhysicalPosition request(PhysicalPosition target, bool mapped, std::int64_t now_us);

  // The window was mapped and stands at `landed`. Answers the place to ask
  // for once more when a request made before the map left it elsewhere.
  std::optional<PhysicalPosition> mapped(PhysicalPosition landed, std::int64_t now_us);

  // The display reports the window at `position`. Answers the position to
  // report as a move, or nothing while the host's own request is under way
  // and for a position already known.
  std::optional<PhysicalPosition> configured(PhysicalPosition position, std::int64_t now_us);

  // The place of the request under way, if any: where the window is meant
  // to stand, wherever it stands now.
  std::optional<PhysicalPosition> under_way() const;

 private:
  struct Pending {
    PhysicalPosition target;
    PhysicalPosition asked;
    bool awaiting_map = false;  // asked before the map: the map decides
    std::int64_t expires_us = 0;
  };
  std::optional<Pending> pending_;
  std::optional<PhysicalPosition> last_;
  PhysicalPosition map_offset_;  // where a mapped window lands, less the place asked
};

}  // namespace host
