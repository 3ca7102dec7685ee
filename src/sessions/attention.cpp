/*
 * Derives the attention state from session summaries listed newest first. The current session is
 * the first one updated under 20 minutes ago. The state is "limit" while that session's limit has
 * not reset. Failing that, and when the reminder is on, it is "ready" for any listed session whose
 * limit reset within the last 6 hours. Otherwise it is "none" without a current session, or "live"
 * or "low" from the current session's context fill and tool usage. usage_level turns the state
 * into the number that attention_level holds for the whole process.
 */
#include "sessions/attention.hpp"

#include <cmath>

#include "sessions/catalogue.hpp"
#include "util/sat.hpp"
#include "util/time.hpp"

namespace zelto {

namespace {

// Both ages are in milliseconds. 1,199,999 is one less than 20 minutes, so the <= test means
// strictly under 20 minutes.
constexpr std::int64_t kCurrentAge = 1'199'999;   // updated less than 20 minutes ago
constexpr std::int64_t kReadyReach = 21'600'000;  // a reset counts for 6 hours

}  // namespace

AttentionSettings attention_settings(const Settings& settings) {
  return {settings.context_pct, settings.reset_reminder};
}

// Keys are set in byte order of their names, as the record is written.
Json attention_state_of(const std::vector<SessionSummary>& listed, std::int64_t now,
                        const AttentionSettings& settings,
                        const std::function<std::vector<UsageLimit>()>& usage_rows) {
  const SessionSummary* current = nullptr;
  for (const SessionSummary& s : listed) {
    // Because the list is newest first, the first match is the most recently updated recent
    // session.
    if (sat_sub(now, s.updated) <= kCurrentAge) {
      current = &s;
      break;
    }
  }
  // A limit hit with no reset time counts as still in force.
  if (current && current->limit_hit && (!current->resets_at || *current->resets_at > now)) {
    return Json{{"id", current->id}, {"level", "limit"}, {"resetsAt", value_or_null(current->resets_at)},
                {"title", current->title}};
  }
  if (settings.reset_reminder) {
    for (const SessionSummary& s : listed) {
      if (!s.limit_hit || !s.resets_at) continue;
      const std::int64_t since = sat_sub(now, *s.resets_at);
      // since >= 0 excludes resets still ahead. A reset one hour ago gives 3,600,000, which is
      // under 21,600,000, so the state is "ready".
      if (since >= 0 && since < kReadyReach) {
        return Json{{"id", s.id}, {"level", "ready"}, {"resetsAt", *s.resets_at}, {"source", s.source},
                    {"title", s.title}};
      }
    }
  }
  if (!current) return Json{{"level", "none"}};
  // A zero window gives 0%. Otherwise, for example, 50,000 tokens of 200,000 gives 25.0.
  const double context_pct = current->context_window == 0
                                 ? 0.0
                                 : static_cast<double>(current->context_tokens) * 100.0 /
                                       static_cast<double>(current->context_window);
  double usage_pct = 0.0;
  // The rows are computed only here, and the first active row for the current session's tool that
  // has a used_pct gives the usage.
  if (usage_rows) {
    for (const UsageLimit& row : usage_rows()) {
      if (row.active && row.tool == current->source && row.used_pct) {
        usage_pct = *row.used_pct;
        break;
      }
    }
  }
  // Either figure reaching the threshold is enough. With warn_pct 80, context 25 and usage 85, the
  // level is "low".
  const bool low = context_pct >= settings.warn_pct || usage_pct >= settings.warn_pct;
  return Json{{"id", current->id},
              {"level", low ? "low" : "live"},
              {"limitPct", finite_or_null(usage_pct)},
              {"pct", finite_or_null(std::round(context_pct))},
              {"title", current->title}};
}

Json compute_attention_state(Catalogue& catalogue) {
  const std::int64_t now = now_ms();
  const AttentionSettings settings = attention_settings(*catalogue.settings());
  // One scan feeds both the summaries and the usage estimate.
  const std::vector<ScanEntry> entries = catalogue.scan();
  return attention_state_of(catalogue.list_summaries(entries), now, settings,
                            [&] { return estimate_usage_limits(catalogue, entries, now); });
}

std::uint8_t usage_level(const Json& state) {
  const auto level = text_at(state, "level");
  // A missing or unknown level maps to 0.
  if (!level) return 0;
  if (*level == "live") return 1;
  if (*level == "low") return 2;
  if (*level == "limit") return 3;
  if (*level == "ready") return 4;
  return 0;
}

std::atomic<std::uint8_t>& attention_level() {
  // A function-local static is initialized once and starts at 0.
  static std::atomic<std::uint8_t> level{0};
  return level;
}

}  // namespace zelto
