#include "host/application/window_moves.h"

#include <algorithm>
#include <cstdlib>

namespace host {
namespace {

// X11 keeps coordinates in 16 bits.
std::int32_t on_display(std::int64_t coordinate) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(coordinate, -32768, 32767));
}

}  // namespace

PhysicalPosition WindowMoves::request(PhysicalPosition target, bool mapped, std::int64_t now_us) {
  PhysicalPosition asked = target;
  if (!mapped) {
    asked = {on_display(std::int64_t{target.x} - map_offset_.x),
             on_display(std::int64_t{target.y} - map_offset_.y)};
  }
  pending_ = Pending{target, asked, !mapped, now_us + kSettleTime_us};
  last_ = target;
  return asked;
}

std::optional<PhysicalPosition> WindowMoves::mapped(PhysicalPosition landed, std::int64_t now_us) {
  if (!pending_ || !pending_->awaiting_map) return std::nullopt;
  const std::int64_t dx = std::int64_t{landed.x} - pending_->asked.x;
  const std::int64_t dy = std::int64_t{landed.y} - pending_->asked.y;
  const bool a_frame = std::abs(dx) <= kLargestMapOffset && std::abs(dy) <= kLargestMapOffset;
  map_offset_ = a_frame
                    ? PhysicalPosition{static_cast<std::int32_t>(dx), static_cast<std::int32_t>(dy)}
                    : PhysicalPosition{};
  if (landed == pending_->target) {
    // In place: the reports still to come tell nothing new, and the next
    // change of place, however small, is the user's or the manager's.
    pending_.reset();
    last_ = landed;
    return std::nullopt;
  }
  // Asked once more, now as a move of a mapped window. Once only: a manager
  // that will not have the window there keeps it where it likes, and that
  // place is no move of the user's either.
  pending_->awaiting_map = false;
  pending_->expires_us = now_us + kSettleTime_us;
  pending_->asked = pending_->target;
  return pending_->target;
}

std::optional<PhysicalPosition> WindowMoves::configured(PhysicalPosition position,
                                                        std::int64_t now_us) {
  if (pending_) {
    // Before the map nothing is decided; after it, reports on the way (and
    // those queued from before the request) are not moves, and the place
    // the request ends at is known without being reported.
    if (!pending_->awaiting_map &&
        (position == pending_->target || now_us >= pending_->expires_us)) {
      pending_.reset();
      last_ = position;
    }
    return std::nullopt;
  }
  if (last_ == position) return std::nullopt;
  last_ = position;
  return position;
}

std::optional<PhysicalPosition> WindowMoves::under_way() const {
  if (pending_) return pending_->target;
  return std::nullopt;
}

}  // namespace host
