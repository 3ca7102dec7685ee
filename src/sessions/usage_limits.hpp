// How much of each assistant's usage allowance the current limit window has
// spent: estimated for Claude Code from its transcripts' token usage, and as
// reported for Codex.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/readers/model.hpp"
#include "sessions/scan.hpp"

namespace zelto {

struct UsageLimit {
  std::string tool;
  std::uint64_t window_min = 300;
  bool exact = false;
  bool active = false;
  std::optional<std::int64_t> window_start;
  std::optional<std::int64_t> resets_at;
  std::optional<double> used_pct;
  std::uint64_t tokens = 0;
  std::uint64_t messages = 0;
  std::optional<std::uint64_t> typical;
  bool limited = false;
  std::optional<double> weekly_pct;
  std::optional<std::int64_t> weekly_resets_at;
  bool operator==(const UsageLimit&) const = default;
};

// One 5-hour window of Claude Code usage.
struct UsageWindow {
  std::int64_t start = 0;
  std::int64_t end = 0;
  std::uint64_t total = 0;
  bool hit = false;
  bool operator==(const UsageWindow&) const = default;
};

// The windows of the history sessions' usage samples (those at most 30 days
// old, later ones included), with the windows that hit a limit marked and
// their ends moved to a known reset. A session whose limit is over (it
// carried on after it) still marks its window, and its first usage after the
// limit opens a new window, ending the one that hit. Never more windows
// than samples.
std::vector<UsageWindow> usage_windows(const std::vector<const ParsedSession*>& history, std::int64_t now);

// The Claude Code row from its history sessions (in scan order), or nothing
// without a recent sample.
std::optional<UsageLimit> claude_usage_row(const std::vector<const ParsedSession*>& history,
                                           std::int64_t now);

// The Codex row from the listed summaries (newest first), or nothing when no
// Codex session reports rate figures.
std::optional<UsageLimit> codex_usage_row(const std::vector<SessionSummary>& listed, std::int64_t now);

class Catalogue;

// Both rows for the sessions the catalogue lists, at `now`.
std::vector<UsageLimit> estimate_usage_limits(Catalogue& catalogue,
                                              const std::vector<ScanEntry>& entries, std::int64_t now);
std::vector<UsageLimit> estimate_usage_limits(Catalogue& catalogue);

Json usage_limit_json(const UsageLimit& row);

// The reset time a limit message names (Unix ms), read relative to the time
// of the message `limit_at`: a Codex notice's "|seconds", or a text such as
// "resets 3pm" / "resets at 15:30" (the next moment after the message whose
// clock shows that time, across a clock change too: a day that skips it
// gives way to the next, of a time shown twice the first after the message
// counts), "resets Jul 31, 2am" / "resets Sep 15 at 7pm" (that time on that
// day, the next one on or after the message's day). The time is in the zone
// named in parentheses after it ("resets 10am (Asia/Seoul)"), else (no zone,
// or one the time zone database does not know) in the computer's local
// zone. A time not after the message, or before the year 2000, is none.
std::optional<std::int64_t> limit_reset_time(std::string_view text, std::int64_t limit_at);

}  // namespace zelto
