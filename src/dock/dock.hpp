// The dock: which screen edge the panel sits at and how wide it is.
#pragma once

#include <cstdint>
#include <string_view>

#include "store/settings.hpp"
#include "util/json.hpp"

namespace zelto {

std::int32_t clamp_panel_width(std::int64_t width);

// {side, width} from the shared cells.
Json dock_state_json();

// Sets the cells: the left edge only for exactly "left"; the width clamped.
void apply_dock(std::string_view side, std::int64_t width);

// The width to keep when only the side changes: the current width when it
// reads as a non-negative integer, else 440.
std::int32_t dock_width_for_side_change();

// Reads "/dock" from the settings at start-up: the left edge only for a
// `side` of exactly "left"; the width only from a non-negative integer
// (clamped), otherwise it stays.
void restore_dock();

}  // namespace zelto
