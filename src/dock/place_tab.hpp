// Placing the edge tab: from the settings, the work area and tab.json, the
// tab's cells are published and the tab thread is told.
#pragma once

#include <optional>

#include "platform/work_area.hpp"

namespace zelto {

// "/edgeTab" false switches the tab off (code 2); otherwise, with a work
// area, publishes the tab's place, work-area bounds, side and scale, turns
// the tab on and posts code 1. Without a work area nothing changes.
void place_tab(const std::optional<WorkArea>& work_area);

}  // namespace zelto
