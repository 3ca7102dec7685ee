#include "sessions/watcher.hpp"

#include <algorithm>
#include <thread>

#include "platform/thread_priority.hpp"
#include "sessions/attention.hpp"
#include "sessions/catalogue.hpp"
#include "util/json.hpp"
#include "util/sat.hpp"
#include "util/time.hpp"

namespace zelto {

namespace {

constexpr std::chrono::seconds kPassInterval{6};
constexpr std::chrono::seconds kReportGap{14};  // more than 14 whole seconds between reports
constexpr std::uint64_t kAttentionEvery = 10;
constexpr std::int64_t kLiveAge = 1'200'000;    // 20 minutes
constexpr int kRedrawTab = 3;
// The writer holds a brief back 90 s after its last one, and up to 15
// minutes while a brief the user wrote is recent; a wait it names is never
// taken as longer than this.
constexpr std::int64_t kLongestHold = 900'000;

}  // namespace

std::int64_t scan_signature(const std::vector<ScanEntry>& entries) {
  // Each entry's keyed hash, summed: the order of the scan does not count,
  // and an entry added, removed or changed moves the sum whatever the
  // others. The hash's key is drawn per process, so no name on disk can be
  // chosen to cancel another.
  std::uint64_t sum = 0;
  std::string record;
  for (const ScanEntry& e : entries) {
    record.assign(e.source);
    record.push_back('\0');
    record.append(e.path.native());
    record.push_back('\0');
    const std::uint64_t size = e.stamp.size;
    const std::int64_t modified = e.stamp.modified;
    record.append(reinterpret_cast<const char*>(&size), sizeof size);
    record.append(reinterpret_cast<const char*>(&modified), sizeof modified);
    if (e.listing) record.append(*e.listing);
    sum += JsonKeyHash{}(record);
  }
  return static_cast<std::int64_t>(sum);
}

std::int64_t newest_listed_time(const std::vector<ScanEntry>& entries, std::int64_t now) {
  std::int64_t newest = 0;
  for (const ScanEntry& e : entries) {
    if (e.stamp.modified <= now && e.stamp.modified > newest) newest = e.stamp.modified;
  }
  return newest;
}

PassDecision decide_pass(std::int64_t signature, std::int64_t previous, bool pending,
                         std::chrono::milliseconds since_report, std::uint64_t counter) {
  // Only the first pass after start has nothing to compare with; a later
  // pass from nothing listed to something listed is a change like any other.
  const bool changed = signature != previous ? counter > 1 : pending;
  PassDecision d;
  if (changed && std::chrono::duration_cast<std::chrono::seconds>(since_report) > kReportGap) {
    d.report = true;
    d.attention = true;
    return d;
  }
  d.pending = changed;
  d.attention = counter % kAttentionEvery == 0;
  return d;
}

const ParsedSession* autosave_candidate(const std::vector<ParsedSessionPtr>& sessions, std::int64_t now) {
  const ParsedSession* pick = nullptr;
  for (const auto& s : sessions) {
    if (!s || s->summary.user_turns == 0) continue;
    const std::int64_t age = sat_sub(now, s->summary.updated);
    if (age < 0 || age >= kLiveAge) continue;
    if (!pick || s->summary.updated >= pick->summary.updated) pick = s.get();
  }
  return pick;
}

WatcherHooks default_watcher_hooks(Catalogue& catalogue) {
  WatcherHooks h;
  h.scan = [&catalogue] { return catalogue.scan(); };
  h.parse = [&catalogue](const std::vector<ScanEntry>& entries) {
    return catalogue.summarize_entries(entries);
  };
  h.open = [&catalogue](const SessionSummary& s) {
    return catalogue.parse(s.source, session_path_of(s.path));
  };
  h.attention = [&catalogue] { return compute_attention_state(catalogue); };
  h.now = [] { return now_ms(); };
  h.monotonic = [] { return std::chrono::steady_clock::now(); };
  return h;
}

SessionsWatcher::SessionsWatcher(WatcherHooks hooks) : hooks_(std::move(hooks)) {}

void SessionsWatcher::start() {
  last_report_ = hooks_.monotonic();
  const Json state = hooks_.attention();
  store_level(state);
  last_state_ = state;
  previous_ = 0;
  pending_ = false;
  counter_ = 0;
  save_at_.reset();
  last_pass_done_ = true;
}

void SessionsWatcher::store_level(const Json& state) {
  const std::uint8_t level = usage_level(state);
  if (attention_level().exchange(level) != level && hooks_.notify_tab) hooks_.notify_tab(kRedrawTab);
}

void SessionsWatcher::attention_step() {
  Json state = hooks_.attention();
  if (state == last_state_) return;
  store_level(state);
  if (hooks_.emit) hooks_.emit("attention", state);
  last_state_ = std::move(state);
}

void SessionsWatcher::autosave_step(const std::vector<ScanEntry>& entries) {
  // A held-back brief stays due until the writer has been asked: a step that
  // throws on the way leaves it for the next pass.
  const std::int64_t now = hooks_.now();
  const auto sessions = hooks_.parse(entries);
  const ParsedSession* pick = autosave_candidate(sessions, now);
  if (!pick || !hooks_.autosave) {
    save_at_.reset();
    return;
  }
  // Only the live session is read with its events.
  const ParsedSessionPtr whole = hooks_.open ? hooks_.open(pick->summary) : nullptr;
  const ParsedSession& given = whole ? *whole : *pick;
  save_at_.reset();
  if (const auto path = hooks_.autosave(given)) {
    const Json event = {{"id", pick->summary.id}, {"path", *path}, {"ts", hooks_.now()}};
    if (hooks_.emit) hooks_.emit("autosaved", event);
    return;
  }
  // A refusal replaces the brief last kept in what the page shows.
  if (const auto refused = hooks_.autosave_refused ? hooks_.autosave_refused(given) : std::nullopt) {
    Json event = {{"id", pick->summary.id}};
    for (const auto& [key, value] : refused->items()) event[key] = value;
    if (hooks_.emit) hooks_.emit("autosaved", event);
  }
  if (!hooks_.autosave_waits) return;
  if (const auto from = hooks_.autosave_waits(given)) {
    // Kept on the steady clock: a wall clock set back does not stretch the wait.
    const std::int64_t wait = std::max<std::int64_t>(0, sat_sub(*from, hooks_.now()));
    save_at_ = hooks_.monotonic() + std::chrono::milliseconds(std::min(wait, kLongestHold));
  }
}

std::chrono::milliseconds SessionsWatcher::wait_before_next_pass() const {
  const std::chrono::milliseconds interval = kPassInterval;
  // After a pass that failed, the interval, whatever is due: a pass that
  // keeps failing must not run again at once.
  if (!save_at_ || !last_pass_done_) return interval;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*save_at_ - hooks_.monotonic());
  return std::clamp(left, std::chrono::milliseconds(0), interval);
}

void SessionsWatcher::pass() {
  last_pass_done_ = false;
  const std::vector<ScanEntry> entries = hooks_.scan();
  const std::int64_t signature = scan_signature(entries);
  ++counter_;
  const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(hooks_.monotonic() - last_report_);
  const PassDecision d = decide_pass(signature, previous_, pending_, since, counter_);
  if (d.report) {
    if (hooks_.emit) hooks_.emit("sessions-changed", Json(newest_listed_time(entries, hooks_.now())));
    autosave_step(entries);
    last_report_ = hooks_.monotonic();
  } else if (save_at_ && hooks_.monotonic() >= *save_at_) {
    // The change the writer held back is written now, though nothing moved
    // since: the last change before a chat stops is the one that counts.
    autosave_step(entries);
  }
  pending_ = d.pending;
  if (d.attention) attention_step();
  previous_ = signature;
  last_pass_done_ = true;
}

void start_sessions_watcher(WatcherHooks hooks) {
  std::thread([hooks = std::move(hooks)]() mutable {
    lower_thread_priority();
    SessionsWatcher watcher(std::move(hooks));
    try {
      watcher.start();
    } catch (...) {
    }
    for (;;) {
      // A pass that fails (a folder vanishing mid-scan, memory) is simply
      // not counted; the thread goes on.
      try {
        watcher.pass();
      } catch (...) {
      }
      std::this_thread::sleep_for(watcher.wait_before_next_pass());
    }
  }).detach();
}

}  // namespace zelto
