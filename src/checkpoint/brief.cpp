#include "checkpoint/brief.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <unordered_set>

#include "activity/secret.hpp"
#include "util/text.hpp"

namespace zelto {

namespace {

constexpr std::array<std::string_view, 20> kAckWords = {
    "ok",     "okay",  "yes",       "yep",  "sure",  "continue", "go on", "go ahead",   "proceed", "do it",
    "thanks", "thank you", "nice", "great", "good", "perfect",  "looks good", "lgtm", "next",    "keep going"};

constexpr std::array<std::string_view, 15> kRuleWords = {
    "don't", "dont",    "do not", "never",  "always", "must",  "should", "make sure",
    "ensure", "only ", "instead", "prefer", "avoid",  "keep ", "same "};

constexpr std::array<std::string_view, 10> kEditTools = {
    "Edit",      "MultiEdit",            "Write",                      "NotebookEdit", "apply_patch",
    "write_to_file", "replace_file_content", "multi_replace_file_content", "edit_file",    "create_file"};

constexpr std::array<std::string_view, 5> kBriefLimitPhrases = {
    "usage limit", "limit reached", "hit your limit", "prompt is too long", "rate limit"};

constexpr std::array<std::string_view, 5> kSecretWords = {"password", "password:", "passwd:", "secret:", "token:"};

constexpr std::array<std::string_view, 6> kKeyWords = {"password", "passwd", "secret", "token", "api_key", "apikey"};

constexpr std::size_t kMaxRules = 12;
constexpr std::size_t kMaxErrors = 3;
constexpr std::size_t kMaxFiles = 40;
constexpr std::size_t kSettledAfter = 7;  // successful results that close an error

template <std::size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& table) {
  return std::find(table.begin(), table.end(), text) != table.end();
}

template <std::size_t N>
bool holds_one_of(std::string_view text, const std::array<std::string_view, N>& table) {
  return std::any_of(table.begin(), table.end(),
                     [&](std::string_view w) { return text.find(w) != std::string_view::npos; });
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  for (std::size_t p; (p = s.find(from, i)) != std::string::npos; i = p + from.size()) {
    out.append(s, i, p - i);
    out.append(to);
  }
  out.append(s, i, std::string::npos);
  s = std::move(out);
}

struct PlanItem {
  std::string content;
  std::string status;
};

std::vector<PlanItem> latest_todos(const std::vector<SessionEvent>& events) {
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    if (it->kind != EventKind::Todo || !it->data || !it->data->is_array()) continue;
    std::vector<PlanItem> items;
    for (const Json& el : *it->data) {
      if (!el.is_object()) continue;
      std::optional<std::string> content = text_at(el, "content");
      if (!content) content = text_at(el, "step");
      if (!content) continue;
      items.push_back({*content, text_at(el, "status").value_or("pending")});
    }
    return items;
  }
  return {};
}

std::string source_name(std::string_view source) {
  if (source == "claude-code") return "Claude Code";
  if (source == "codex") return "Codex";
  if (source == "antigravity") return "Antigravity";
  return "another AI";
}

bool is_temp_path(std::string_view file, const TempFolders& temp) {
  return std::any_of(temp.prefixes.begin(), temp.prefixes.end(),
                     [&](const std::string& p) { return !p.empty() && file.substr(0, p.size()) == p; });
}

bool is_error_event(const SessionEvent& e) {
  return (e.kind == EventKind::Result && e.is_error) || e.kind == EventKind::Error;
}

}  // namespace

TempFolders system_temp_folders() {
  TempFolders t;
  t.prefixes = {"/tmp/", "/var/tmp/"};
  if (const char* dir = std::getenv("TMPDIR"); dir && dir[0] == '/') {
    std::string p(dir);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p != "/") t.prefixes.push_back(p + "/");
  }
  return t;
}

std::string quote_block(std::string_view text, std::size_t n) {
  std::string s = cut_chars(text, n);
  replace_all(s, "\n\n", "\n");
  replace_all(s, "\n", "\n> ");
  return "> " + s;
}

std::string short_path(std::string_view file, std::string_view folder) {
  std::string f(file), d(folder);
  std::replace(f.begin(), f.end(), '\\', '/');
  std::replace(d.begin(), d.end(), '\\', '/');
  while (!d.empty() && d.back() == '/') d.pop_back();
  // ASCII letters only are folded, so byte positions stay those of the file.
  const std::string prefix = ascii_lower(d) + "/";
  if (f.size() >= prefix.size() && ascii_lower(f.substr(0, prefix.size())) == prefix) return f.substr(prefix.size());
  return f;
}

bool is_real_request(std::string_view text) {
  std::string_view t = trim_ws(text);
  while (!t.empty() && (t.back() == '.' || t.back() == '!')) t.remove_suffix(1);
  const std::string lowered = to_lower(t);
  return lowered.size() >= 3 && !is_one_of(lowered, kAckWords);
}

std::string mask_secrets(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::string previous;
  std::size_t word_start = 0;
  for (std::size_t i = 0; i <= text.size();) {
    std::size_t next = i;
    bool at_space = false;
    if (i < text.size()) {
      at_space = is_white_space(next_scalar(text, next));
    }
    if (i < text.size() && !at_space) {
      i = next;
      continue;
    }
    // A piece: the word [word_start, i) and its white-space character [i, next).
    const std::string_view word = text.substr(word_start, i - word_start);
    const std::string_view space = text.substr(i, next - i);
    if (!word.empty()) {
      const std::string lowered = to_lower(word);
      const bool masked =
          (word.size() >= 13 && holds_one_of(lowered, kKeyWords) &&
           word.find_first_of("=:") != std::string_view::npos) ||
          (word.size() >= 20 && looks_like_secret(word)) || (word.size() >= 4 && is_one_of(previous, kSecretWords));
      out.append(masked ? std::string_view("[REDACTED]") : word);
      previous = lowered;
    }
    out.append(space);
    if (i >= text.size()) break;
    i = next;
    word_start = next;
  }
  return out;
}

std::string build_auto_brief(const ParsedSession& session, const TempFolders& temp) {
  const SessionSummary& s = session.summary;
  const std::vector<SessionEvent>& events = session.events;
  const std::string cwd = s.cwd.value_or("");

  // The user's requests, the first and the last.
  std::vector<const SessionEvent*> requests;
  for (const SessionEvent& e : events) {
    if (e.kind == EventKind::User && is_real_request(e.text)) requests.push_back(&e);
  }
  const std::string first_request = requests.empty() ? s.first_prompt : requests.front()->text;
  const std::optional<std::string> last_request =
      requests.size() >= 2 ? std::optional<std::string>(requests.back()->text) : std::nullopt;

  // Rules: sentences of the requests that say how to work.
  std::vector<std::string> rules;
  std::unordered_set<std::string> seen_rules;
  for (const SessionEvent* r : requests) {
    std::string_view rest = r->text;
    for (;;) {
      const std::size_t cut = rest.find_first_of("\n.!?");
      const std::string_view piece = trim_ws(rest.substr(0, cut));
      if (piece.size() >= 12 && piece.size() <= 240 && holds_one_of(to_lower(piece), kRuleWords) &&
          !looks_like_secret(piece) && seen_rules.insert(ascii_lower(piece)).second) {
        rules.emplace_back(piece);
      }
      if (cut == std::string_view::npos) break;
      rest.remove_prefix(cut + 1);
    }
  }
  if (rules.size() > kMaxRules) rules.erase(rules.begin(), rules.end() - kMaxRules);

  // The plan.
  std::vector<PlanItem> done, open;
  for (auto& item : latest_todos(events)) (item.status == "completed" ? done : open).push_back(std::move(item));

  // Errors not settled by later successful results, newest first.
  std::vector<std::string> errors;
  {
    std::size_t ok_after = 0;
    for (auto it = events.rbegin(); it != events.rend() && errors.size() < kMaxErrors; ++it) {
      if (is_error_event(*it) && ok_after < kSettledAfter) {
        std::string text = it->text;
        std::replace(text.begin(), text.end(), '\n', ' ');
        errors.push_back(cut_chars(mask_secrets(text), 260));
      }
      if (it->kind == EventKind::Result && !it->is_error) ++ok_after;
    }
  }

  // Files changed, newest change first.
  std::vector<std::pair<std::string, bool>> files;  // short path, created
  std::unordered_set<std::string> seen_files;
  for (auto it = events.rbegin(); it != events.rend() && files.size() < kMaxFiles; ++it) {
    if (!it->tool || !it->file || !is_one_of(*it->tool, kEditTools)) continue;
    if (is_temp_path(*it->file, temp)) continue;
    std::string entry = short_path(*it->file, cwd);
    if (!seen_files.insert(entry).second) continue;
    const bool created = *it->tool == "Write" || *it->tool == "write_to_file" || it->text == "Add";
    files.emplace_back(std::move(entry), created);
  }

  // Where the previous assistant stopped.
  std::vector<std::string> stopped;
  if (s.limit_hit) {
    stopped.push_back("It hit its usage limit.");
  } else if (s.context_window != 0) {
    // 128-bit product: token counts come from transcripts.
    const auto pct = static_cast<unsigned __int128>(s.context_tokens) * 100 / s.context_window;
    if (pct > 79) {
      stopped.push_back("Its memory (context window) was " +
                        std::to_string(static_cast<unsigned long long>(std::min<unsigned __int128>(pct, ~0ULL))) +
                        "% full.");
    }
  }
  if (!events.empty() && events.back().kind == EventKind::Tool) {
    const SessionEvent& last = events.back();
    std::string step = "a step";
    if (last.command) {
      step = "running `" + cut_chars(mask_secrets(*last.command), 120) + "`";
    } else if (last.file) {
      step = "changing `" + short_path(*last.file, cwd) + "`";
    }
    stopped.push_back("It was in the middle of " + step + " — check whether that step finished.");
  }
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    if (it->kind != EventKind::Assistant) continue;
    if (it->text.size() < 300 && holds_one_of(to_lower(it->text), kBriefLimitPhrases)) continue;
    stopped.push_back("Its last message:\n" + quote_block(mask_secrets(it->text), 600));
    break;
  }

  std::vector<std::string> lines;
  lines.emplace_back(kAutoMarker);
  lines.push_back("# Continue: " + s.title);
  lines.emplace_back();
  lines.push_back("You’re taking over a task from another AI (" + source_name(s.source) + ")" +
                  (s.limit_hit ? ", which stopped at its usage limit" : "") +
                  ". Zelto saved this brief automatically while it worked — the earlier conversation isn’t available.");
  lines.emplace_back(
      "Start working right away. Don’t restart the project, don’t redo finished work, and follow the user’s rules "
      "exactly. If something is marked “check”, verify it in the files.");
  lines.emplace_back();
  lines.emplace_back("## Your next step");
  lines.push_back(open.empty() ? std::string("Pick up where the previous AI stopped (below) and finish the goal.")
                               : "Start with: " + open.front().content + ". Then continue down “Still to do”.");
  lines.emplace_back();
  lines.emplace_back("## Goal");
  // Secrets are masked before a text is cut, so that no cut leaves part of
  // one behind too short to be recognised.
  lines.push_back(quote_block(mask_secrets(first_request), 3000));
  if (last_request) {
    lines.emplace_back();
    lines.emplace_back("Most recent request (wins if it conflicts with the above):");
    lines.push_back(quote_block(mask_secrets(*last_request), 1500));
  }

  const auto section = [&](std::string_view title, const std::vector<std::string>& body) {
    if (body.empty()) return;
    lines.emplace_back();
    lines.push_back("## " + std::string(title));
    lines.insert(lines.end(), body.begin(), body.end());
  };
  std::vector<std::string> body;
  for (const auto& r : rules) body.push_back("- " + r);
  section("Rules from the user — follow exactly", body);
  body.clear();
  for (const auto& d : done) body.push_back("- " + d.content);
  section("Already done — don’t redo", body);
  body.clear();
  for (std::size_t i = 0; i < open.size(); ++i) {
    body.push_back(std::to_string(i + 1) + ". " + open[i].content +
                   (open[i].status == "in_progress" ? " *(was in progress — check what already exists)*" : ""));
  }
  section("Still to do, in order", body);
  section("Where the previous AI stopped", stopped);
  body.clear();
  for (const auto& e : errors) body.push_back("- " + e);
  section("Open problems", body);
  body.clear();
  if (!files.empty()) {
    body.push_back("Project folder: `" + cwd + "`" + (s.branch ? " · git branch `" + *s.branch + "`" : ""));
    body.emplace_back();
    for (const auto& [path, created] : files) body.push_back("- `" + path + "` — " + (created ? "created" : "edited"));
  }
  section("Files changed so far", body);

  std::string text;
  for (const auto& l : lines) {
    text += l;
    text += '\n';
  }
  return mask_secrets(text);
}

}  // namespace zelto
