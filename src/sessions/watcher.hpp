// The sessions watcher: a long-lived thread that notices when the assistants'
// stores change, tells the page, hands the live session to the automatic
// hand-off writer and keeps the attention level current.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/readers/model.hpp"
#include "sessions/scan.hpp"
#include "util/json.hpp"

namespace zelto {

// The signature of a scan: it changes whenever what the list shows changes,
// that is any listed file's source, path, size, modification time or
// listing note, whichever file it is (an older chat deleted or restored, a
// rename, a folder that left), and not with the order the scan met them in;
// 0 when nothing is listed. One pass over the entries, no sort.
std::int64_t scan_signature(const std::vector<ScanEntry>& entries);

// What "sessions-changed" carries: the newest modification time (Unix ms) of
// a listed session that is not later than `now`, 0 when there is none.
std::int64_t newest_listed_time(const std::vector<ScanEntry>& entries, std::int64_t now);

// What one pass does.
struct PassDecision {
  bool report = false;     // send "sessions-changed", run the automatic hand-off
  bool pending = false;    // a change seen but not yet reported
  bool attention = false;  // recompute the attention state
  bool operator==(const PassDecision&) const = default;
};

// The decision of a pass from its signature, the previous pass's, the
// pending flag, the time since the last report and the pass counter (this
// pass included). The first pass (counter 1) is never a change.
PassDecision decide_pass(std::int64_t signature, std::int64_t previous, bool pending,
                         std::chrono::milliseconds since_report, std::uint64_t counter);

// The session the automatic hand-off is given: with a user turn, updated in
// the last 20 minutes (not in the future), the newest; the last met among
// equals.
const ParsedSession* autosave_candidate(const std::vector<ParsedSessionPtr>& sessions, std::int64_t now);

// What the watcher uses of the world; tests give fakes.
struct WatcherHooks {
  // Sends a named event to the page; failures are the callee's to drop.
  std::function<void(std::string_view name, const Json& payload)> emit;
  // Asks the edge tab to redraw (code 3) and the like.
  std::function<void(int code)> notify_tab;
  // The automatic hand-off writer: the written path, or nothing.
  std::function<std::optional<std::string>(const ParsedSession&)> autosave;
  // When the writer wrote nothing and its last word on the session is a
  // refusal (the folder refused, or the brief could not be written): that
  // status entry, {path, refused, ts}, which the page is sent as the
  // session's "autosaved" news in place of the brief last kept.
  std::function<std::optional<Json>(const ParsedSession&)> autosave_refused;
  // When the writer wrote nothing because its last brief of the session is
  // too recent, or a brief the user wrote there is: the wall time (Unix ms)
  // from which it would write this version; nothing when it waits on no
  // time.
  std::function<std::optional<std::int64_t>(const ParsedSession&)> autosave_waits;
  std::function<std::vector<ScanEntry>()> scan;
  // The listed sessions' summaries (events may be left out).
  std::function<std::vector<ParsedSessionPtr>(const std::vector<ScanEntry>&)> parse;
  // The session of a summary with all its events, for the hand-off; when
  // empty or answering nothing, the session `parse` gave is handed over.
  std::function<ParsedSessionPtr(const SessionSummary&)> open;
  std::function<Json()> attention;
  std::function<std::int64_t()> now;
  std::function<std::chrono::steady_clock::time_point()> monotonic;
};

class Catalogue;

// The hooks over the catalogue, except the three the shell provides (emit,
// notify_tab, autosave).
WatcherHooks default_watcher_hooks(Catalogue& catalogue);

class SessionsWatcher {
 public:
  explicit SessionsWatcher(WatcherHooks hooks);

  // The start steps: the attention number set without an event.
  void start();
  // One pass, without the sleep after it.
  void pass();
  // How long to sleep before the next pass: the pass interval, or less when
  // a brief held back by the writer is due before then; the interval after a
  // pass that threw.
  std::chrono::milliseconds wait_before_next_pass() const;

 private:
  void autosave_step(const std::vector<ScanEntry>& entries);
  void attention_step();
  void store_level(const Json& state);

  WatcherHooks hooks_;
  std::chrono::steady_clock::time_point last_report_{};
  std::int64_t previous_ = 0;
  bool pending_ = false;
  std::uint64_t counter_ = 0;
  Json last_state_;
  // A change the writer held back: the hand-off is tried again at this
  // moment with no further change needed.
  std::optional<std::chrono::steady_clock::time_point> save_at_;
  // Whether the last pass ran to its end (false once one threw).
  bool last_pass_done_ = true;
};

// Starts the watcher on a detached thread at lowered priority: a pass every
// 6 seconds for the life of the process, and one when a held-back brief is
// due.
void start_sessions_watcher(WatcherHooks hooks);

}  // namespace zelto
