#include "sessions/usage_limits.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "sessions/catalogue.hpp"
#include "util/text.hpp"
#include "sessions/readers/codex.hpp"
#include "util/sat.hpp"
#include "util/time.hpp"

namespace zelto {

namespace {

constexpr std::int64_t kHistoryAge = 2'591'999'999;  // at most this old: 30 days
constexpr std::int64_t kWindowMs = 18'000'000;       // 5 hours
constexpr std::uint64_t kWindowMin = 300;
constexpr std::int64_t kLimitMarginMs = 60'000;
constexpr std::int64_t kResetReachMs = 21'600'000;   // 6 hours
constexpr double kCapWithoutLimit = 99.0;
constexpr std::int64_t kMinuteMs = 60'000;

bool recent(std::int64_t time, std::int64_t now) { return sat_sub(now, time) <= kHistoryAge; }

}  // namespace

std::vector<UsageWindow> usage_windows(const std::vector<const ParsedSession*>& history, std::int64_t now) {
  std::vector<UsageSample> samples;
  for (const ParsedSession* s : history) {
    for (const UsageSample& u : s->usage_samples) {
      if (recent(u.time, now)) samples.push_back(u);
    }
  }
  std::stable_sort(samples.begin(), samples.end(),
                   [](const UsageSample& a, const UsageSample& b) { return a.time < b.time; });
  // A chat that carried on after its limit had the limit reset by its first
  // reply after it: a new window starts there, and the one that hit ends.
  std::vector<std::int64_t> restarts;
  for (const ParsedSession* s : history) {
    const SessionSummary& m = s->summary;
    if (m.limit_hit || !m.limit_at) continue;
    std::optional<std::int64_t> first;
    for (const UsageSample& u : s->usage_samples) {
      if (u.time > *m.limit_at && recent(u.time, now) && (!first || u.time < *first)) first = u.time;
    }
    if (first) restarts.push_back(*first);
  }
  std::sort(restarts.begin(), restarts.end());
  std::vector<UsageWindow> windows;
  std::vector<bool> ended_early;  // per window: ended by a restart
  std::size_t next = 0;
  for (const UsageSample& u : samples) {
    bool opens = windows.empty() || u.time >= windows.back().end;
    for (; next < restarts.size() && restarts[next] <= u.time; ++next) {
      if (!opens && restarts[next] > windows.back().start) {
        windows.back().end = restarts[next];
        ended_early.back() = true;
        opens = true;
      }
    }
    if (!opens) {
      windows.back().total = sat_add(windows.back().total, u.tokens);
    } else {
      windows.push_back({u.time, sat_add(u.time, kWindowMs), u.tokens, false});
      ended_early.push_back(false);
    }
  }
  // Every limit the history met marks its window, whether or not its chat
  // carried on after it.
  for (const ParsedSession* s : history) {
    const SessionSummary& m = s->summary;
    if (!m.limit_at) continue;
    const std::int64_t at = *m.limit_at;
    for (std::size_t i = 0; i < windows.size(); ++i) {
      UsageWindow& w = windows[i];
      if (w.start <= at && at < sat_add(w.end, kLimitMarginMs)) {
        w.hit = true;
        if (!ended_early[i] && m.resets_at && at < *m.resets_at && *m.resets_at <= sat_add(w.start, kResetReachMs)) {
          w.end = *m.resets_at;
        }
        break;
      }
    }
  }
  return windows;
}

std::optional<UsageLimit> claude_usage_row(const std::vector<const ParsedSession*>& history,
                                           std::int64_t now) {
  const std::vector<UsageWindow> windows = usage_windows(history, now);
  if (windows.empty()) return std::nullopt;
  const UsageWindow* current = now < windows.back().end ? &windows.back() : nullptr;

  std::vector<std::uint64_t> hit_totals;
  for (const UsageWindow& w : windows) {
    if (w.hit && &w != current) hit_totals.push_back(w.total);
  }
  std::sort(hit_totals.begin(), hit_totals.end());
  std::optional<std::uint64_t> typical;
  if (!hit_totals.empty()) typical = hit_totals[hit_totals.size() / 2];

  UsageLimit row;
  row.tool = "claude-code";
  row.window_min = kWindowMin;
  row.exact = false;
  row.typical = typical;
  if (!current) return row;
  row.active = true;
  row.window_start = current->start;
  row.resets_at = current->end;
  row.tokens = current->total;
  row.limited = current->hit;
  if (current->hit) {
    row.used_pct = 100.0;
  } else if (typical) {
    const double pct = *typical == 0 ? kCapWithoutLimit
                                     : std::min(static_cast<double>(current->total) * 100.0 /
                                                    static_cast<double>(*typical),
                                                kCapWithoutLimit);
    row.used_pct = std::round(pct);
  }
  std::uint64_t messages = 0;
  for (const ParsedSession* s : history) {
    for (std::int64_t t : s->prompt_times) {
      if (current->start <= t && t < current->end) ++messages;
    }
  }
  row.messages = messages;
  return row;
}

std::optional<UsageLimit> codex_usage_row(const std::vector<SessionSummary>& listed, std::int64_t now) {
  const SessionSummary* pick = nullptr;
  for (const SessionSummary& s : listed) {
    if (s.source != "codex" || !s.rate_used_pct) continue;
    if (!pick || s.updated >= pick->updated) pick = &s;
  }
  if (!pick) return std::nullopt;
  UsageLimit row;
  row.tool = "codex";
  row.window_min = pick->rate_window_min.value_or(kWindowMin);
  row.exact = true;
  row.active = pick->rate_resets_at && *pick->rate_resets_at > now;
  if (row.active) {
    if (pick->rate_window_min) {
      // Minutes from a transcript may be any 64-bit number.
      const std::int64_t minutes = *pick->rate_window_min > static_cast<std::uint64_t>(INT64_MAX)
                                       ? INT64_MAX
                                       : static_cast<std::int64_t>(*pick->rate_window_min);
      row.window_start = sat_sub(*pick->rate_resets_at, sat_mul(minutes, kMinuteMs));
    }
    row.resets_at = pick->rate_resets_at;
    row.used_pct = std::round(*pick->rate_used_pct);
  } else {
    row.used_pct = 0.0;
  }
  row.limited = row.active && pick->limit_hit;
  if (pick->weekly_pct && (!pick->weekly_resets_at || *pick->weekly_resets_at > now)) {
    row.weekly_pct = std::round(*pick->weekly_pct);
  }
  row.weekly_resets_at = pick->weekly_resets_at;
  return row;
}

std::vector<UsageLimit> estimate_usage_limits(Catalogue& catalogue,
                                              const std::vector<ScanEntry>& entries, std::int64_t now) {
  std::vector<ScanEntry> claude;
  for (const ScanEntry& e : entries) {
    // A file whose time cannot be read has the stamp (0, 0) and is too old.
    if (e.source == "claude-code" && e.stamp != FileStamp{} && recent(e.stamp.modified, now)) {
      claude.push_back(e);
    }
  }
  const std::vector<ParsedSessionPtr> parsed = catalogue.summarize_entries(claude);
  std::vector<const ParsedSession*> history;
  for (const auto& p : parsed) {
    if (p) history.push_back(p.get());
  }
  std::vector<UsageLimit> rows;
  if (auto row = claude_usage_row(history, now)) rows.push_back(std::move(*row));
  if (auto row = codex_usage_row(catalogue.list_summaries(entries), now)) rows.push_back(std::move(*row));
  return rows;
}

std::vector<UsageLimit> estimate_usage_limits(Catalogue& catalogue) {
  const std::int64_t now = now_ms();
  return estimate_usage_limits(catalogue, catalogue.scan(), now);
}

Json usage_limit_json(const UsageLimit& r) {
  Json out = Json::object();
  out["tool"] = r.tool;
  out["window_min"] = r.window_min;
  out["exact"] = r.exact;
  out["active"] = r.active;
  out["window_start"] = value_or_null(r.window_start);
  out["resets_at"] = value_or_null(r.resets_at);
  out["used_pct"] = finite_or_null(r.used_pct);
  out["tokens"] = r.tokens;
  out["messages"] = r.messages;
  out["typical"] = value_or_null(r.typical);
  out["limited"] = r.limited;
  out["weekly_pct"] = finite_or_null(r.weekly_pct);
  out["weekly_resets_at"] = value_or_null(r.weekly_resets_at);
  return out;
}

namespace {

// A whole text as a number: digits only (an i64 may have one sign), nothing
// before or after, and within the type's range.
std::optional<std::int64_t> whole_i64(std::string_view s) {
  if (!s.empty() && s[0] == '+') {
    s.remove_prefix(1);
    if (!s.empty() && s[0] == '-') return std::nullopt;
  }
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<std::uint32_t> whole_u32(std::string_view digits) {
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return v;
}

}  // namespace

namespace {

// The month a word names ("jul", "july", "sept"): 1 to 12, or 0.
unsigned month_named(std::string_view word) {
  static constexpr std::string_view kMonths[] = {"january", "february", "march",     "april",   "may",      "june",
                                                 "july",    "august",   "september", "october", "november", "december"};
  if (word.size() < 3) return 0;
  if (word == "sept") return 9;
  for (unsigned i = 0; i < 12; ++i) {
    if (kMonths[i].starts_with(word)) return i + 1;
  }
  return 0;
}

bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The month named by the word that ends right before `digit` (blanks
// between), looking no further back than `from`: "resets jul 31" names July.
unsigned month_before(std::string_view lower, std::size_t from, std::size_t digit) {
  std::size_t end = digit;
  while (end > from && lower[end - 1] == ' ') --end;
  std::size_t begin = end;
  while (begin > from && ascii_letter(lower[begin - 1])) --begin;
  return month_named(lower.substr(begin, end - begin));
}

// The first day on or after `from` that is `month`/`day`: this year's, or
// a later year's (February 29 waits for a leap year).
std::optional<CivilDay> next_date(const CivilDay& from, unsigned month, unsigned day) {
  std::int64_t year = from.year;
  if (month < from.month || (month == from.month && day < from.day)) ++year;
  for (int tries = 0; tries < 9; ++tries, ++year) {
    const CivilDay d{year, month, day};
    if (is_calendar_day(d)) return d;
  }
  return std::nullopt;
}

CivilDay day_after(const CivilDay& d) {
  CivilDay next;
  civil_from_days(days_from_civil(d.year, d.month, d.day) + 1, next.year, next.month, next.day);
  return next;
}

// The first moment after `after` at which the clock of `zone` (the
// computer's own when empty) shows hour:minute, `frac` ms past that minute,
// on `day` or one of the `more` days after it. A day whose clock skips that
// time has none; of a time shown twice (the clocks go back), the first
// showing after `after` counts.
std::optional<std::int64_t> next_showing(CivilDay day, int more, unsigned hour, unsigned minute,
                                         std::string_view zone, std::int64_t frac, std::int64_t after) {
  for (int i = 0; i <= more; ++i, day = day_after(day)) {
    const auto times = wall_times_in_zone(day, hour, minute, zone);
    if (!times) continue;
    for (const std::int64_t t : {times->first, times->last}) {
      if (sat_add(t, frac) > after) return sat_add(t, frac);
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::int64_t> limit_reset_time(std::string_view text, std::int64_t limit_at) {
  if (const auto bar = text.find('|'); bar != std::string_view::npos) {
    if (const auto v = whole_i64(trim_ws(text.substr(bar + 1)))) {
      // A reset that is not after the notice is none.
      const auto reset = codex_reset_time(*v);
      return reset && *reset > limit_at ? reset : std::nullopt;
    }
  }
  // Lower-cased byte for byte, so that the zone's name is read from the
  // text as written at the same place.
  const std::string lower = ascii_lower(text);
  const auto at = lower.find("reset");
  if (at == std::string::npos) return std::nullopt;
  auto digit = lower.find_first_of("0123456789", at);
  if (digit == std::string::npos) return std::nullopt;
  // A date before the time: "resets jul 31, 2am", "resets sep 15 at 7pm".
  std::optional<std::pair<unsigned, unsigned>> date;
  if (const unsigned month = month_before(lower, at, digit)) {
    const std::string day_digits = leading_digits(std::string_view(lower).substr(digit));
    const auto day = whole_u32(day_digits);
    if (!day || day_digits.size() > 2 || *day < 1 || *day > 31) return std::nullopt;
    std::size_t i = digit + day_digits.size();
    while (i < lower.size() && (lower[i] == ' ' || lower[i] == ',')) ++i;
    if (lower.compare(i, 3, "at ") == 0) i += 3;
    while (i < lower.size() && lower[i] == ' ') ++i;
    if (i >= lower.size() || lower[i] < '0' || lower[i] > '9') return std::nullopt;
    digit = i;
    date = std::pair{month, *day};
  }
  const std::string hour_digits = leading_digits(std::string_view(lower).substr(digit));
  auto hour = whole_u32(hour_digits);
  if (!hour) return std::nullopt;
  std::uint32_t minute = 0;
  std::size_t rest_at = digit + hour_digits.size();
  if (rest_at < lower.size() && lower[rest_at] == ':') {
    const std::string minute_digits = leading_digits(std::string_view(lower).substr(rest_at + 1));
    minute = whole_u32(minute_digits).value_or(0);
    rest_at += 1 + minute_digits.size();
  }
  const std::string_view after_digits = std::string_view(lower).substr(rest_at);
  const std::string_view rest = trim_ws(after_digits);
  const std::size_t rest_from = rest_at + static_cast<std::size_t>(rest.data() - after_digits.data());
  std::size_t zone_from = rest_from;
  if (rest.substr(0, 2) == "pm") {
    if (*hour <= 11) *hour += 12;
    zone_from += 2;
  } else if (rest.substr(0, 2) == "am") {
    if (*hour == 12) *hour = 0;
    zone_from += 2;
  } else if (hour_digits.size() > 2) {
    return std::nullopt;
  }
  if (minute > 59 || *hour > 23) return std::nullopt;
  // The zone the time is in, named in parentheses after it ("(Asia/Tokyo)").
  // A name the time zone database does not know is read as local time, as
  // a time without a zone is: the program names the user's own zone.
  std::string zone;
  {
    std::size_t i = zone_from;
    while (i < lower.size() && lower[i] == ' ') ++i;
    if (i < lower.size() && lower[i] == '(') {
      const auto close = lower.find(')', i);
      if (close != std::string::npos) {
        zone = std::string(trim_ws(text.substr(i + 1, close - i - 1)));
        if (!known_time_zone(zone)) zone.clear();
      }
    }
  }
  const auto today = day_in_zone(limit_at, zone);
  if (!today) return std::nullopt;
  if (date) {
    const auto day = next_date(*today, date->first, date->second);
    return day ? next_showing(*day, 0, *hour, minute, zone, 0, limit_at) : std::nullopt;
  }
  // A time alone: the notice's day, else the next day (or the one after,
  // should the clock skip that time the next day too). A local time keeps
  // the notice's fraction of a second.
  std::int64_t frac = 0;
  if (zone.empty()) {
    frac = limit_at % 1000;
    if (frac < 0) frac += 1000;
  }
  return next_showing(*today, 2, *hour, minute, zone, frac, limit_at);
}

}  // namespace zelto
