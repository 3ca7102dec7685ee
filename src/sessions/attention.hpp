// The attention level: what deserves the user's eye about the session being
// worked in, or about a usage limit that has just reset.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "sessions/readers/model.hpp"
#include "sessions/usage_limits.hpp"
#include "store/settings.hpp"
#include "util/json.hpp"

namespace zelto {

// What the computation takes from the settings.
struct AttentionSettings {
  double warn_pct = kDefaultContextPct;  // "/alerts/contextPct"
  bool reset_reminder = true;            // "/alerts/resetReminder"
};

class Catalogue;

// The alert settings of a settings view.
AttentionSettings attention_settings(const Settings& settings);

// The state for the listed summaries (newest first) at `now`. The usage rows
// are asked for only when a live session needs them.
Json attention_state_of(const std::vector<SessionSummary>& listed, std::int64_t now,
                        const AttentionSettings& settings,
                        const std::function<std::vector<UsageLimit>()>& usage_rows);

// The state now, from the sessions the catalogue lists and the usage estimate.
Json compute_attention_state(Catalogue& catalogue);

// The attention number of a state: 1 live, 2 low, 3 limit, 4 ready, else 0.
std::uint8_t usage_level(const Json& state);

// The process-wide attention number, which the edge tab shows.
std::atomic<std::uint8_t>& attention_level();

}  // namespace zelto
