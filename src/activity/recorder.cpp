#include "activity/recorder.hpp"

#include <chrono>
#include <thread>

#include "activity/secret.hpp"
#include "platform/thread_priority.hpp"
#include "util/sat.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace zelto {

const std::vector<std::string_view> kExcludedApps = {
    "1password", "keepass", "bitwarden", "lastpass", "dashlane", "enpass", "keeper", "nordpass",
    "proton pass", "credential", "lockapp", "logonui", "consent.exe", "windows security",
    // The desktop's own password and consent prompts.
    "gcr-prompter", "pinentry", "polkit", "ssh-askpass", "kwalletmanager"};

namespace {

// A window entry is extended by a pass less than 10 s after its end, and
// retitled by a pass less than 2.5 s after its start.
constexpr std::int64_t kExtendWithinMs = 10'000;
constexpr std::int64_t kRetitleWithinMs = 2'500;
constexpr int kClipboardSettleMs = 250;
constexpr std::uint64_t kSaveEvery = 25;
constexpr int kPassMs = 1200;

bool has_visible_text(std::string_view s) { return !trim_ws(s).empty(); }

void window_part(const RecorderState& state, const WatchConfig& config, const ForegroundApp& front,
                 RecorderClock& clock, ActivityHistory& history) {
  if (to_lower(front.exe) == state.own_name) return;
  if (!has_visible_text(front.title)) return;
  if (is_excluded_app(config.exclude, front.exe, front.title)) return;
  const std::int64_t now = clock.now_ms();
  const bool changed_in_place = history.with_items([&](std::deque<Item>& items) {
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
      if (it->kind != "window") continue;
      if (it->app != front.exe) return false;
      if (it->title == front.title && sat_sub(now, sat_add(it->ts, it->dur)) < kExtendWithinMs) {
        it->dur = sat_sub(now, it->ts);
        return true;
      }
      if (sat_sub(now, it->ts) < kRetitleWithinMs) {
        it->title = front.title;
        it->dur = sat_sub(now, it->ts);
        return true;
      }
      return false;
    }
    return false;
  });
  if (changed_in_place) return;
  Item item;
  item.kind = "window";
  item.app = front.exe;
  item.title = cut_chars(front.title, 200);
  item.ts = now;
  item.dur = 0;
  history.push(std::move(item));
}

void clipboard_part(RecorderState& state, const WatchConfig& config, const std::optional<ForegroundApp>& front,
                    ClipboardWatch& clipboard, RecorderClock& clock, ActivityHistory& history) {
  const std::uint64_t seq = clipboard.sequence();
  if (seq == state.last_sequence) return;
  if (!config.clipboard) {
    state.last_sequence = seq;
    return;
  }
  const std::string app = front ? front->exe : std::string();
  const std::string title = front ? front->title : std::string();
  // Never read what was copied in our own window or an excluded program.
  if (to_lower(app) == state.own_name || is_excluded_app(config.exclude, app, title)) {
    state.last_sequence = seq;
    return;
  }
  clock.sleep_ms(kClipboardSettleMs);
  const ClipboardContent content = clipboard.read();
  std::optional<std::string> text;
  if (content.text) {
    const std::string valid = lossy_utf8(*content.text);
    if (has_visible_text(valid)) text = looks_like_secret(valid) ? std::string(kHiddenText) : cut_chars(valid, 600);
  } else if (content.image) {
    text = std::string(kImageText);
  }
  if (text) {
    Item item;
    item.kind = "clipboard";
    item.app = app;
    item.title = title;
    item.text = std::move(*text);
    item.ts = clock.now_ms();
    item.dur = 0;
    history.push(std::move(item));
  }
  // Changes made while we waited count as seen.
  state.last_sequence = clipboard.sequence();
}

class SystemClock final : public RecorderClock {
 public:
  std::int64_t now_ms() override { return zelto::now_ms(); }
  void sleep_ms(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

}  // namespace

bool is_excluded_app(const std::vector<std::string>& exclude, std::string_view name, std::string_view title) {
  const std::string n = to_lower(lossy_utf8(name));
  const std::string t = to_lower(lossy_utf8(title));
  auto hit = [&](std::string_view entry) {
    return n.find(entry) != std::string::npos || t.find(entry) != std::string::npos;
  };
  for (std::string_view entry : kExcludedApps)
    if (hit(entry)) return true;
  for (const std::string& raw : exclude) {
    const std::string_view trimmed = trim_ws(raw);
    if (trimmed.empty()) continue;
    if (hit(to_lower(lossy_utf8(trimmed)))) return true;
  }
  return false;
}

void recorder_pass(RecorderState& state, const WatchConfig& config, const std::optional<ForegroundApp>& front,
                   ClipboardWatch& clipboard, RecorderClock& clock, ActivityHistory& history) {
  if (config.window && front) window_part(state, config, *front, clock, history);
  clipboard_part(state, config, front, clipboard, clock, history);
  state.passes += 1;
  if (state.passes % kSaveEvery == 0) history.save();
}

void start_activity_recorder(ActivityHistory& history, std::shared_ptr<ClipboardWatch> clipboard,
                             std::shared_ptr<DisplayAccess> display, std::string own_name) {
  std::thread([&history, clipboard = std::move(clipboard), display = std::move(display),
               own = to_lower(own_name)] {
    lower_thread_priority();
    SystemClock clock;
    RecorderState state;
    state.own_name = own;
    state.last_sequence = clipboard->sequence();
    auto probe = display->foreground_probe();
    for (;;) {
      clock.sleep_ms(kPassMs);
      const WatchConfig config = history.watch_config();
      std::optional<ForegroundApp> front;
      if (probe) front = probe->foreground();
      recorder_pass(state, config, front, *clipboard, clock, history);
    }
  }).detach();
}

}  // namespace zelto
