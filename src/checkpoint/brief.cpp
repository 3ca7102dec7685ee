#include "checkpoint/brief.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "activity/secret.hpp"
#include "checkpoint/brief_answer.hpp"
#include "checkpoint/brief_words.hpp"
#include "checkpoint/text_keys.hpp"
#include "checkpoint/brief_words_data.hpp"
#include "checkpoint/limit_phrases_data.hpp"
#include "checkpoint/phrase_rx.hpp"
#include "sessions/sources.hpp"
#include "util/text.hpp"

namespace zelto {

namespace {

// The tools that change files; the Cline family's own edits included.
constexpr std::array<std::string_view, 14> kEditTools = {
    "Edit",          "MultiEdit",            "Write",                      "NotebookEdit",   "apply_patch",
    "write_to_file", "replace_file_content", "multi_replace_file_content", "edit_file",      "create_file",
    "replace_in_file", "apply_diff",         "insert_content",             "search_and_replace"};

// "password" alone is no label ("the password field"); with its colon it is.
// The words are the shared table's.
bool is_secret_label(std::string_view word) {
  if (!word.ends_with(":")) return false;
  word.remove_suffix(1);
  const auto& labels = brief_words::secret_label_words();
  return std::find(labels.begin(), labels.end(), word) != labels.end();
}

constexpr std::size_t kMaxRules = 12;
constexpr std::size_t kMaxErrors = 3;
constexpr std::size_t kMaxFiles = 40;
constexpr std::size_t kSettledAfter = 7;  // successful results that close an error

template <std::size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& table) {
  return std::find(table.begin(), table.end(), text) != table.end();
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

// Where each item of the to-do lists was last ticked: the list that marked
// it completed after it was open or absent (`at`), and the last list before
// that showed it open, else the list before (`from`, -1 when none), and the
// list after the tick (`until`, the end when none).
struct Tick {
  std::ptrdiff_t from = -1;
  std::size_t at = 0, until = 0;
};

TextMap<Tick> plan_ticks(const std::vector<SessionEvent>& events) {
  struct State {
    bool completed = false;
    std::ptrdiff_t open_at = -1;
  };
  TextMap<State> states;
  TextMap<Tick> ticks;
  std::ptrdiff_t previous = -1;
  std::vector<std::string> ticked_last;  // ticked by the previous list
  for (std::size_t k = 0; k < events.size(); ++k) {
    const SessionEvent& e = events[k];
    if (e.kind != EventKind::Todo || !e.data || !e.data->is_array()) continue;
    for (const std::string& c : ticked_last) ticks[c].until = k;
    ticked_last.clear();
    for (const Json& el : *e.data) {
      if (!el.is_object()) continue;
      std::optional<std::string> content = text_at(el, "content");
      if (!content) content = text_at(el, "step");
      if (!content) continue;
      State& st = states[*content];
      if (text_at(el, "status").value_or("pending") == "completed") {
        if (!st.completed) {
          ticks[*content] = Tick{st.open_at >= 0 ? st.open_at : previous, k, events.size()};
          ticked_last.push_back(*content);
        }
        st.completed = true;
      } else {
        st.completed = false;
        st.open_at = static_cast<std::ptrdiff_t>(k);
      }
    }
    previous = static_cast<std::ptrdiff_t>(k);
  }
  return ticks;
}

// The name the brief gives the previous assistant: the source's display
// name; a folder of the user's own chats by its label.
std::string source_name(const SessionSummary& s) {
  if (s.source == "custom") {
    return s.source_label && !trim_ws(*s.source_label).empty() ? *s.source_label : "another AI";
  }
  for (const SessionSource& row : default_sources()) {
    if (row.id == s.source) return row.name;
  }
  return "another AI";
}

bool is_temp_path(std::string_view file, const TempFolders& temp) {
  return std::any_of(temp.prefixes.begin(), temp.prefixes.end(),
                     [&](const std::string& p) { return !p.empty() && file.substr(0, p.size()) == p; });
}

bool is_error_event(const SessionEvent& e) {
  return (e.kind == EventKind::Result && e.is_error) || e.kind == EventKind::Error;
}

// Text a tool or the assistant's own program wrote into the user's turn: a
// tool result, a reminder to the model, a question the tool asked and its
// answer. None of it is the user's request.
bool is_tool_text(std::string_view text) {
  const std::string_view t = trim_ws(text);
  if (t.starts_with("[") && t.find("] Result:") != std::string_view::npos) return true;
  for (std::string_view prefix : {"[TASK RESUMPTION]", "[ERROR] You did not use a tool", "# TODO LIST UPDATE REQUIRED",
                                  "Todo list updated", "New instructions for task continuation"}) {
    if (t.starts_with(prefix)) return true;
  }
  if (t.starts_with("<")) {
    const std::string_view tag = t.substr(1, t.find('>') == std::string_view::npos ? 0 : t.find('>') - 1);
    if (tag.ends_with("_result") || tag.ends_with("_results")) return true;
  }
  return to_lower(t).find("(y)es/(n)o") != std::string::npos;
}

// Whether an error was dealt with later: seven successful results after it;
// or, in a session without tool results (aider and Copilot report an edit
// as applied and give no results), a later edit; or an assistant message
// that reports a fix.
struct Settled {
  std::vector<bool> at;  // per event: settled by what follows
};

Settled settled_errors(const std::vector<SessionEvent>& events) {
  Settled out;
  out.at.assign(events.size(), false);
  std::size_t ok_after = 0;
  const bool has_results = std::any_of(events.begin(), events.end(),
                                       [](const SessionEvent& e) { return e.kind == EventKind::Result; });
  bool edit_after = false;
  bool fix_reported = false;
  for (std::size_t k = events.size(); k-- > 0;) {
    const SessionEvent& e = events[k];
    out.at[k] = ok_after >= kSettledAfter || fix_reported || (edit_after && !has_results);
    if (e.kind == EventKind::Result) {
      if (!e.is_error) ++ok_after;
    } else if (e.kind == EventKind::Tool) {
      if (e.tool && e.file && is_one_of(*e.tool, kEditTools)) edit_after = true;
    } else if (e.kind == EventKind::Assistant && brief_words::reports_fix(e.text)) {
      fix_reported = true;
    }
  }
  return out;
}

// The assistant reported the task done (its completion call) and nothing was
// asked or started after that.
bool reported_done(const std::vector<SessionEvent>& events) {
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    if (it->kind == EventKind::Assistant) return it->tool == std::optional<std::string>("attempt_completion");
    if (it->kind == EventKind::Tool || it->kind == EventKind::Todo || it->kind == EventKind::Task) return false;
    if (it->kind == EventKind::User && is_real_request(it->text)) return false;
  }
  return false;
}

// "Start with: {item}." with no second full stop after an item that ends
// with its own; "Then continue down" only when more items follow.
std::string start_with(std::string_view item, bool more) {
  std::string line = "Start with: " + std::string(item);
  if (item.empty() || std::string_view(".!?…").find(item.back()) == std::string_view::npos) {
    if (!line.ends_with("…")) line += ".";
  }
  return more ? line + " Then continue down “Still to do”." : line;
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
  if (d.empty()) return f;  // no folder: the path stays whole
  // ASCII letters only are folded, so byte positions stay those of the file.
  const std::string prefix = ascii_lower(d) + "/";
  if (f.size() >= prefix.size() && ascii_lower(f.substr(0, prefix.size())) == prefix) return f.substr(prefix.size());
  return f;
}

bool is_real_request(std::string_view text) {
  return !is_tool_text(text) && !brief_words::is_acknowledgement(text) && !brief_words::is_slash_command(text) &&
         !brief_answer::is_ping(text) && !brief_words::is_assistant_voice(text);
}

namespace {

// A word of key characters that reads as random: letters and digits mixed,
// and less than half of it in runs that read as words (a capital or not,
// then three lower-case letters or more: "handle", "User", "Callback").
bool reads_as_random(std::string_view w) {
  if (w.size() < 20) return false;
  std::size_t digits = 0, letters = 0, wordy = 0;
  for (char c : w) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      ++letters;
    } else if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c != '-' && c != '_' && c != '.') {
      return false;
    }
  }
  const auto lower = [&](std::size_t i) { return i < w.size() && w[i] >= 'a' && w[i] <= 'z'; };
  for (std::size_t i = 0; i < w.size();) {
    std::size_t j = i + ((w[i] >= 'A' && w[i] <= 'Z') ? 1 : 0);
    std::size_t k = j;
    while (lower(k)) ++k;
    if (k - j >= 3) {
      wordy += k - i;
      i = k;
    } else {
      i = std::max(i + 1, k);
    }
  }
  return digits > 0 && letters > 0 && wordy * 2 < w.size();
}

// The word without the quotes, brackets and marks around it.
std::string_view bare_word(std::string_view w) {
  constexpr std::string_view kAround = "\"'`([{<>}]),;.!?";
  while (!w.empty() && kAround.find(w.front()) != std::string_view::npos) w.remove_prefix(1);
  while (!w.empty() && kAround.find(w.back()) != std::string_view::npos) w.remove_suffix(1);
  return w;
}

// A value that holds no secret: nothing, a truth value, a number, a
// reference to where the secret is kept, a mark already put in its place.
bool plain_value(std::string_view v) {
  v = bare_word(v);
  if (v.empty()) return true;
  const std::string lower = ascii_lower(v);
  if (lower == "true" || lower == "false" || lower == "null" || lower == "none" || lower == "undefined") return true;
  if (std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
  return lower.starts_with("[redacted") || brief_words::is_env_reference(v);
}

// "key=value" or "key: value" in one word, the key named as a secret (its
// last name part one of the key words: "password", "GITHUB_TOKEN",
// "clientSecret"), the value one that can be secret.
bool assigned_secret(std::string_view word) {
  const std::size_t at = word.find_first_of("=:");
  if (at == std::string_view::npos) return false;
  const std::string_view key = bare_word(word.substr(0, at));
  const std::string_view value = word.substr(at + 1);
  if (plain_value(value)) return false;
  const std::string lower = ascii_lower(key);
  for (std::string_view k : brief_words::secret_key_words()) {
    if (!std::string_view(lower).ends_with(k)) continue;
    const std::size_t from = lower.size() - k.size();
    if (from == 0) return true;
    const char before = key[from - 1];
    const bool boundary = !std::isalnum(static_cast<unsigned char>(before)) ||
                          (key[from] >= 'A' && key[from] <= 'Z' && before >= 'a' && before <= 'z');
    if (boundary) return true;
  }
  return false;
}

}  // namespace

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
      // Beyond the shared shapes only what is a secret by their standard:
      // a value assigned to a key named as a secret, a random token, a word
      // after "password:" and its kin; never a name, an identifier or code.
      const bool masked = (word.size() >= 13 && assigned_secret(word)) ||
                          (word.size() >= 20 && looks_like_secret(word) && reads_as_random(bare_word(word))) ||
                          (word.size() >= 4 && is_secret_label(previous) && !plain_value(word));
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

namespace {

// A one-line field (a title, a folder, a branch, a path) kept on its line: a
// line break inside it would start a heading or a section of its own.
std::string one_line(std::string_view text) {
  std::string out;
  bool breaking = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const char32_t c = next_scalar(text, i);
    if (c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029) {
      breaking = true;
      continue;
    }
    if (breaking && !out.empty()) out += ' ';
    breaking = false;
    out.append(text.substr(at, i - at));
  }
  return out;
}

// A text cut to `n` characters with its secrets masked first, so that no cut
// leaves part of a secret behind too short to be recognised. Only a bounded
// prefix is searched.
std::string masked_cut(std::string_view text, std::size_t n) {
  std::size_t end = 0;
  for (std::size_t k = 0; k < n + 512 && end < text.size(); ++k) next_scalar(text, end);
  return cut_chars(mask_secrets(brief_words::redact_secrets(text.substr(0, end)).text), n);
}

bool is_edit_tool(const SessionEvent& e) { return e.tool && is_one_of(*e.tool, kEditTools); }

// The text without one final ".", "!", "。" or "！".
std::string without_final_mark(std::string text) {
  for (std::string_view mark : {".", "!", "\u3002", "\uff01"}) {
    if (text.ends_with(mark)) {
      text.resize(text.size() - mark.size());
      break;
    }
  }
  return text;
}

// A request as a step quotes it: its words before any code block, squashed
// and cut.
std::string request_quote(std::string_view text) {
  const std::size_t fence = text.find("```");
  return brief_answer::squash_cut(fence != std::string_view::npos && fence > 0 ? text.substr(0, fence) : text, 200);
}

// Whether the session shows work in the turn of a report: between the
// request it answers and the next.
bool is_backed(const std::vector<SessionEvent>& events, const std::vector<std::size_t>& requests, std::size_t at) {
  std::ptrdiff_t from = -1;
  std::size_t to = events.size();
  for (std::size_t r : requests) {
    if (r < at) {
      from = static_cast<std::ptrdiff_t>(r);
    } else if (r > at) {
      to = r;
      break;
    }
  }
  return brief_answer::work_between(events, from, to, [](const SessionEvent& e) { return is_edit_tool(e); });
}

constexpr std::size_t kTitleChars = 90;    // as the list cuts a title
constexpr std::size_t kFieldChars = 300;   // a plan item, a line of done work
constexpr std::size_t kBranchChars = 120;
constexpr std::size_t kPathHead = 80;      // a long path keeps its first characters
constexpr std::size_t kPathTail = 159;     // and its last ones, the file name among them
constexpr std::size_t kMaskContext = 512;  // searched beyond a cut, so a secret across it is still seen

// Where the first n characters of a text end.
std::size_t offset_after_chars(std::string_view text, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t k = 0; k < n && at < text.size(); ++k) next_scalar(text, at);
  return at;
}

// Where the last n characters of a text begin.
std::size_t offset_of_last_chars(std::string_view text, std::size_t n) {
  std::size_t at = text.size();
  for (std::size_t k = 0; k < n && at > 0; ++k) {
    --at;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  }
  return at;
}

// The characters a key or token is written with: a secret that runs across
// the start of a searched window is never shown in part.
bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

std::string mask_field(std::string_view text) { return mask_secrets(brief_words::redact_secrets(text).text); }

// The requests between the goal and the last one, as the page lists them:
// each split into sentences after ".", "!" or "?" and white space, without
// the sentences that are rules or acknowledgements, at least 15 UTF-16 units
// long, the last 12.
std::vector<std::string> later_requests(const std::vector<std::string_view>& requests, std::size_t goal_at,
                                        const std::vector<std::string>& rules) {
  const TextSet rule_set(rules.begin(), rules.end());
  std::vector<std::string> later;
  for (std::size_t i = requests.size() >= 2 ? requests.size() - 2 : 0; requests.size() >= 2 && i > goal_at && later.size() < 12;
       --i) {
    const std::string_view text = requests[i];
    std::string joined;
    std::size_t start = 0;
    for (std::size_t k = 0; k <= text.size();) {
      // A sentence ends after ".", "!" or "?" followed by white space.
      std::size_t end = text.size(), next = text.size() + 1;
      for (std::size_t j = k; j < text.size(); ++j) {
        const char c = text[j];
        if ((c != '.' && c != '!' && c != '?') || j + 1 >= text.size()) continue;
        std::size_t p = j + 1;
        if (!is_white_space(next_scalar(text, p))) continue;
        end = j + 1;
        next = end;
        while (next < text.size()) {
          std::size_t q = next;
          if (!is_white_space(next_scalar(text, q))) break;
          next = q;
        }
        break;
      }
      const std::string sentence = brief_words::squash_space(text.substr(start, end - start));
      std::string as_rule = sentence;
      for (std::string_view mark : {".", "!", "\u3002", "\uff01"}) {
        if (as_rule.ends_with(mark)) {
          as_rule.resize(as_rule.size() - mark.size());
          break;
        }
      }
      std::string bare = sentence;
      while (!bare.empty() && (bare.back() == '.' || bare.back() == '!')) bare.pop_back();
      if (!rule_set.contains(as_rule) && !brief_words::is_acknowledgement(bare)) {
        if (!joined.empty()) joined += ' ';
        joined += sentence;
      }
      if (next > text.size()) break;
      start = k = next;
    }
    joined = brief_words::squash_space(joined);
    if (utf16_units(joined) >= 15) later.insert(later.begin(), std::move(joined));
    if (i == 0) break;
  }
  return later;
}

std::string clock_12h(std::int64_t ms) {
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm local{};
  if (::localtime_r(&t, &local) == nullptr) return {};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d:%02d %s", local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12, local.tm_min,
                local.tm_hour < 12 ? "AM" : "PM");
  return buf;
}

constexpr std::size_t kMaxDone = 14;
// The newest ticks of a to-do list weighed against the work the session shows.
constexpr std::size_t kTicksWeighed = 64;

}  // namespace

std::optional<std::string> readable_limit_note(const SessionSummary& s) {
  if (!s.limit_note) return std::nullopt;
  std::string_view note = trim_ws(*s.limit_note);
  bool stamped = false;
  if (const auto bar = note.rfind('|'); bar != std::string_view::npos) {
    const std::string_view stamp = trim_ws(note.substr(bar + 1));
    if (!stamp.empty() && std::all_of(stamp.begin(), stamp.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      note = trim_ws(note.substr(0, bar));
      stamped = true;
    }
  }
  if (stamped) {
    for (std::string_view name : {"claude ai ", "claude "}) {
      if (ascii_lower(note.substr(0, name.size())) == name) {
        note.remove_prefix(name.size());
        break;
      }
    }
    while (note.ends_with(".")) note.remove_suffix(1);
    note = trim_ws(note);
    if (s.resets_at) {
      const std::string at = clock_12h(*s.resets_at);
      if (!at.empty()) return std::string(note) + "; back at " + at;
    }
  }
  // A plain notice says no more than the stop line does.
  std::string_view plain = note;
  for (std::string_view name : {"claude ai ", "claude "}) {
    if (ascii_lower(plain.substr(0, name.size())) == name) {
      plain.remove_prefix(name.size());
      break;
    }
  }
  if (plain.ends_with(".")) plain.remove_suffix(1);
  if (note.empty() || ascii_lower(plain) == "usage limit reached") return std::nullopt;
  return std::string(note);
}

bool stopped_at_limit(const ParsedSession& session) {
  const SessionSummary& s = session.summary;
  if (!s.limit_hit) return false;
  if (!s.limit_note) return true;
  // The notice the limit state was read from: the newest of the last six
  // events that names a limit. When that is a message of the assistant, the
  // note is its text and it speaks of a limit still ahead, the state came
  // from the assistant's words alone.
  const std::vector<SessionEvent>& events = session.events;
  for (std::size_t k = 0; k < 6 && k < events.size(); ++k) {
    const SessionEvent& e = events[events.size() - 1 - k];
    if (e.kind != EventKind::Note && e.kind != EventKind::Result && e.kind != EventKind::Assistant &&
        e.kind != EventKind::Error) {
      continue;
    }
    if (!has_limit_phrase(to_lower(e.text))) continue;
    if (e.kind != EventKind::Assistant) return true;
    std::string_view note = trim_ws(*s.limit_note);
    if (note.ends_with("…")) note.remove_suffix(3);
    return !(trim_ws(e.text).starts_with(note) && brief_words::speaks_of_approaching_limit(e.text));
  }
  return true;
}

std::string masked_path(std::string_view path) {
  if (offset_after_chars(path, kPathHead + kPathTail + 1) == path.size()) return mask_field(path);
  std::string head = mask_field(path.substr(0, offset_after_chars(path, kPathHead + kMaskContext)));
  head.resize(offset_after_chars(head, kPathHead));
  const std::size_t from = offset_of_last_chars(path, kPathTail + kMaskContext);
  std::string tail = mask_field(path.substr(from));
  // A run of key characters across the window's start may be a secret seen
  // only in part: it is left out.
  if (from > 0 && is_token_char(path[from - 1]) && !tail.empty() && is_token_char(tail.front())) {
    std::size_t k = 0;
    while (k < tail.size() && is_token_char(tail[k])) ++k;
    tail.erase(0, k);
  }
  tail.erase(0, offset_of_last_chars(tail, kPathTail));
  return head + "…" + tail;
}

namespace {

// A tool that reads a file ("Read", "view_file", "read_many_files").
bool is_read_tool(std::string_view name) {
  static const phrase_rx::Rx rx = phrase_rx::compile("(?:^|_)(?:read|view)(?:_|file|$)", false);
  const std::string n = ascii_lower(name);
  return phrase_rx::search(rx, n) || n.find("read_many_files") != std::string::npos ||
         n.find("readfile") != std::string::npos || n.find("viewfile") != std::string::npos;
}

// A tool that writes a whole file, so that a first edit by it creates the file.
bool is_write_tool(std::string_view name) {
  const std::string n = ascii_lower(name);
  for (std::string_view w : {"write", "write_to_file", "write_file", "create_file", "create_new_file", "copilot_createfile"}) {
    if (n == w) return true;
  }
  return false;
}

// Where a shell step removed ("rm", "git rm") or moved ("mv", "git mv") a
// file, by its short path: where it went (none when removed) and the step's position.
struct Removal {
  std::optional<std::string> moved_to;
  std::size_t at = 0;
};

TextMap<Removal> removed_files(const std::vector<SessionEvent>& events, std::string_view cwd) {
  TextMap<Removal> out;
  const auto key = [&](std::string_view p) {
    if (p.starts_with("./")) p.remove_prefix(2);
    return short_path(p, cwd);
  };
  for (std::size_t i = 0; i < events.size(); ++i) {
    const SessionEvent& e = events[i];
    if (e.kind != EventKind::Tool || !e.command) continue;
    const std::string& c = *e.command;
    std::size_t from = 0;
    while (from <= c.size()) {
      std::size_t end = c.size();
      for (std::string_view sep : {"&&", "||", ";", "\n"}) end = std::min(end, c.find(sep, from));
      std::vector<std::string> words;
      std::string word;
      for (std::size_t k = from; k <= end; ++k) {
        if (k == end || c[k] == ' ' || c[k] == '\t') {
          if (!word.empty()) {
            if (word.size() >= 2 && (word.front() == '\'' || word.front() == '"')) word.erase(0, 1);
            if (!word.empty() && (word.back() == '\'' || word.back() == '"')) word.pop_back();
            words.push_back(std::move(word));
          }
          word.clear();
        } else {
          word += c[k];
        }
      }
      const std::size_t at = !words.empty() && words[0] == "git" ? 1 : 0;
      if (at < words.size() && (words[at] == "rm" || words[at] == "mv")) {
        std::vector<std::string> paths;
        for (std::size_t k = at + 1; k < words.size(); ++k) {
          if (!words[k].empty() && words[k][0] != '-') paths.push_back(words[k]);
        }
        if (words[at] == "rm") {
          for (const std::string& p : paths) out[key(p)] = Removal{std::nullopt, i};
        } else if (paths.size() == 2) {
          out[key(paths[0])] = Removal{key(paths[1]), i};
        }
      }
      if (end >= c.size()) break;
      from = end + (c.compare(end, 2, "&&") == 0 || c.compare(end, 2, "||") == 0 ? 2 : 1);
    }
  }
  return out;
}

// A short line of an assistant message that is a limit notice in the words
// the program writes one, left out of the message quoted, together with the
// lines of such a message that say when the limit lifts (limitPhrases.json's
// "noticeForms" and "lastMessage" patterns). A line of an answer that only
// speaks of a limit, or of a counter that resets, is the answer's.
bool is_limit_line(std::string_view line) { return utf16_units(line, 200) < 200 && brief_words::is_notice_text(line); }

bool is_reset_line(std::string_view line) {
  static const phrase_rx::Rx resets = [] {
    const Json j = Json::parse(brief_words::kLimitPhrasesJson, nullptr, /*allow_exceptions=*/false);
    std::string alt;
    if (j.is_object()) alt = phrase_rx::alternatives(j.value("lastMessage", Json::object()).value("patterns", Json::array()));
    return phrase_rx::compile(alt.empty() ? std::string("(?!)") : alt, true);
  }();
  return utf16_units(line, 200) < 200 && phrase_rx::search(resets, line);
}

// A heading of open steps ("## Next steps", "TODO:"), the shared table's.
bool is_next_heading(std::string_view line) {
  static const phrase_rx::Rx rx = [] {
    const Json j = Json::parse(brief_words::kBriefWordsJson, nullptr, /*allow_exceptions=*/false);
    return phrase_rx::compile(j.is_object() ? j.value("openStepHeading", std::string("(?!)")) : std::string("(?!)"), true);
  }();
  return phrase_rx::search(rx, trim_ws(line));
}

// The last message it quotes: the newest run of assistant messages that says
// more than its limit lines, without those lines, the steps and finished work
// the brief lists already, and the headings of open steps.
std::string last_agent_message(const std::vector<SessionEvent>& events, const std::vector<std::string>& plan_texts) {
  TextSet plans;
  for (const std::string& p : plan_texts) plans.insert(brief_words::squash_space(p));
  static const phrase_rx::Rx bullet = phrase_rx::compile("^\\s*[-*\u2022]\\s*", false);
  static const phrase_rx::Rx list = phrase_rx::compile("^\\s*(?:[-*\u2022]|\\d+[.)])\\s+", false);
  for (std::size_t k = events.size(); k-- > 0;) {
    if (events[k].kind != EventKind::Assistant) continue;
    std::size_t first = k;
    while (first > 0 && events[first - 1].kind == EventKind::Assistant) --first;
    // The program's own notice in the run is no part of what the assistant said.
    std::string text;
    for (std::size_t j = first; j <= k; ++j) {
      if (brief_words::is_notice_event(events[j])) continue;
      if (!text.empty()) text += "\n\n";
      text += events[j].text;
    }
    const std::vector<std::string_view> all = brief_words::split_lines(text);
    std::vector<bool> notice(all.size());
    std::transform(all.begin(), all.end(), notice.begin(), is_limit_line);
    const bool noticed = std::find(notice.begin(), notice.end(), true) != notice.end();
    std::vector<std::string_view> lines;
    bool says = false;
    for (std::size_t j = 0; j < all.size(); ++j) {
      if (notice[j] || (noticed && is_reset_line(all[j]))) continue;
      lines.push_back(all[j]);
      if (!blank(all[j])) says = true;
    }
    if (!says) {
      k = first;
      continue;
    }
    std::string out;
    for (std::string_view line : lines) {
      const icu::UnicodeString u = icu::UnicodeString::fromUTF8(line);
      std::string unbulleted(line);
      if (auto m = phrase_rx::matcher(bullet, u)) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString r = m->replaceFirst(icu::UnicodeString(), status);
        if (U_SUCCESS(status)) unbulleted = phrase_rx::to_utf8(r);
      }
      if (plans.contains(brief_words::squash_space(unbulleted)) || is_next_heading(line)) continue;
      if (phrase_rx::search(list, line) &&
          std::any_of(plan_texts.begin(), plan_texts.end(), [&](const std::string& p) { return brief_words::is_similar(line, p); })) {
        continue;
      }
      out.append(line);
      out += '\n';
    }
    while (out.find("\n\n\n") != std::string::npos) replace_all(out, "\n\n\n", "\n\n");
    return std::string(trim_ws(out));
  }
  return {};
}

}  // namespace

std::optional<std::string> stop_line(const BriefFacts& f) {
  if (f.limit_hit) {
    return f.limit_note ? "It hit its usage limit (“" + one_line(masked_cut(*f.limit_note, 110)) + "”)."
                        : std::string("It hit its usage limit.");
  }
  if (f.memory_pct) return "Its memory (context window) was " + std::to_string(*f.memory_pct) + "% full.";
  return std::nullopt;
}

std::vector<std::string> open_steps(const BriefFacts& f) {
  std::vector<std::string> steps(f.own_open.begin(), f.own_open.end());
  steps.insert(steps.end(), f.carried_before.begin(), f.carried_before.end());
  for (const PlanItem& p : f.open) steps.push_back(p.content);
  steps.insert(steps.end(), f.carried_after.begin(), f.carried_after.end());
  return steps;
}

std::string first_step(const BriefFacts& f) {
  if (f.no_task) return std::string(brief_answer::kNoTask);
  const std::vector<std::string> steps = open_steps(f);
  if (!steps.empty()) return brief_answer::squash_cut(steps.front(), 300);
  if (!f.refuted.empty()) return "Fix what the user reported still broken (see “Open problems”), then check it with the user.";
  if (f.answered && f.done_reported) {
    return "Check that the finished work does what the goal asks, then ask the user what comes next.";
  }
  if (f.answered) {
    return "Check that the answer to the last request does what the user asked, then ask the user what comes next.";
  }
  return f.files.empty() ? "Compare the goal with the project and finish whatever is missing."
                         : "Compare the goal with the files below and finish whatever is missing.";
}

BriefFacts collect_brief_facts(const ParsedSession& session, const TempFolders& temp) {
  const SessionSummary& s = session.summary;
  const std::vector<SessionEvent>& events = session.events;
  BriefFacts f;
  f.title = s.title;
  f.source = source_name(s);
  f.cwd = s.cwd.value_or("");
  f.branch = s.branch;
  f.limit_hit = stopped_at_limit(session);
  if (f.limit_hit) f.limit_note = readable_limit_note(s);

  // The user's requests: neither an acknowledgement, a slash command nor
  // text a tool wrote into the user's turn.
  // A complaint about an answer is said beside the request it complains
  // about, which stays the one to finish.
  std::vector<std::size_t> requests;
  for (std::size_t k = 0; k < events.size(); ++k) {
    if (events[k].kind != EventKind::User || !is_real_request(events[k].text)) continue;
    if (!requests.empty() && brief_answer::is_complaint(events[k].text)) continue;
    requests.push_back(k);
  }
  // The goal is the first request that states work: an opening greeting, a
  // question about the folder, a lone word or a sum is passed over when a
  // substantial request follows, and the only request is never passed over.
  std::size_t goal_at = 0;
  for (std::size_t r = 0; r < requests.size(); ++r) {
    if (brief_words::is_substantial(events[requests[r]].text)) {
      goal_at = r;
      break;
    }
  }
  const std::vector<PlanItem> plan = latest_todos(events);
  // The open items its last reply names; like the plan's open items, they
  // say how to finish the last request.
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    if (it->kind != EventKind::Assistant) continue;
    const std::string said = brief_answer::without_limit_lines(*it);
    if (blank(said)) continue;
    f.own_open = brief_answer::own_open_items(said);
    break;
  }
  const bool open_plan =
      std::any_of(plan.begin(), plan.end(), [](const PlanItem& p) { return p.status != "completed"; });
  const bool open_steps_said = open_plan || !f.own_open.empty();
  // A session whose user asked for nothing (no turn, or only greetings and
  // pings; the summary's first prompt neither) and that left nothing open has
  // no task.
  const bool prompt_asks = is_real_request(s.first_prompt);
  f.no_task = requests.empty() && !prompt_asks && !open_plan;
  if (!requests.empty()) {
    f.goal = events[requests[goal_at]].text;
  } else if (prompt_asks) {
    f.goal = s.first_prompt;
  }
  if (!requests.empty() && requests.size() - 1 > goal_at) f.last_request = events[requests.back()].text;

  // Rules: sentences of the requests that say how to work, none that holds
  // a secret the shared shapes find, none the assistant said first.
  std::vector<std::string_view> texts;
  for (std::size_t k : requests) texts.push_back(events[k].text);
  std::vector<std::string> said;
  for (const SessionEvent& e : events) {
    if (e.kind == EventKind::Assistant) said.push_back(brief_words::squash_space(e.text));
  }
  for (std::string& rule : brief_words::extract_rules(texts)) {
    if (brief_words::redact_secrets(rule).count > 0) continue;
    if (std::any_of(said.begin(), said.end(), [&](const std::string& t) { return t.find(rule) != std::string::npos; })) {
      continue;
    }
    f.rules.push_back(std::move(rule));
  }
  f.later = later_requests(texts, goal_at, f.rules);
  if (f.rules.size() > kMaxRules) f.rules.erase(f.rules.begin(), f.rules.end() - kMaxRules);

  // Whether the last request was answered, judged on what the session shows.
  const Settled settled = settled_errors(events);
  const brief_answer::EditTest edit = [](const SessionEvent& e) { return is_edit_tool(e); };
  const bool records = brief_words::records_results(s.source);
  // The ticks of its latest to-do list that the session shows no work
  // behind, with where each was made.
  // Only the newest ticks are weighed: the brief lists few, and a list of
  // thousands costs no more than one of a few dozen.
  TextMap<std::size_t> unshown_ticks;
  if (std::any_of(plan.begin(), plan.end(), [](const PlanItem& p) { return p.status == "completed"; })) {
    const auto ticks = plan_ticks(events);
    brief_answer::TickJudge judge(events, brief_answer::plan_results(events), edit);
    TextSet judged;
    for (auto item = plan.rbegin(); item != plan.rend() && judged.size() < kTicksWeighed; ++item) {
      if (item->status != "completed" || !judged.insert(item->content).second) continue;
      const auto tick = ticks.find(item->content);
      if (tick != ticks.end() && !judge.shown(tick->second.from, tick->second.at, tick->second.until, item->content)) {
        unshown_ticks.emplace(item->content, tick->second.at);
      }
    }
  }
  brief_answer::LastRequest last_turn;
  if (!requests.empty()) {
    const std::size_t last = requests.back();
    f.asked = true;
    f.interrupted = brief_answer::stopped_by_interrupt(events, last);
    last_turn = brief_answer::judge_last_request(
        events, last, f.limit_hit, settled.at, [&](std::string_view file) { return short_path(file, f.cwd); }, edit,
        records);
    // Work its to-do list marks done in this turn that the session does not
    // show leaves the request open.
    if (last_turn.answered && std::any_of(unshown_ticks.begin(), unshown_ticks.end(),
                                          [&](const auto& t) { return t.second > last; })) {
      last_turn.answered = false;
      last_turn.unfinished = "Not finished: its to-do list marks work done that the session does not show.";
    }
    f.answered = last_turn.answered;
    f.unfinished = last_turn.unfinished;
    // Open work in order: the unfinished last request (in the words of its
    // own next step when the assistant said it), then earlier requests
    // nothing was delivered for.
    // Its own next step comes first; else finishing the request, unless the
    // plan's open items already say how.
    if (!f.answered && (last_turn.next_action || !open_steps_said)) {
      const std::string& request = f.last_request ? *f.last_request : f.goal;
      f.carried_before.push_back(last_turn.next_action
                                     ? "Carry on where it stopped — it said: “" +
                                           without_final_mark(brief_answer::squash_cut(*last_turn.next_action, 240)) +
                                           "”"
                                 : brief_words::is_refutation(request)
                                     ? "Fix what the user reported still wrong: “" + request_quote(request) +
                                           "”, then check it with the user"
                                     : "Finish the last request: “" + request_quote(request) + "”");
    }
    for (const std::string& r : brief_answer::earlier_unanswered(events, requests, edit)) {
      f.carried_before.push_back("Do the earlier request that was never answered: “" + request_quote(r) + "”");
    }
  }

  // The plan, and finished work the assistant reported in its last ten
  // messages. A claim the user's next request contradicts is no finished
  // work: it is an open problem, in the user's words.
  std::size_t plan_at = events.size();
  for (std::size_t k = events.size(); k-- > 0;) {
    if (events[k].kind == EventKind::Todo && events[k].data && events[k].data->is_array()) {
      plan_at = k;
      break;
    }
  }
  struct Claim {
    std::string text;
    std::size_t at;
    bool plan = false;
    bool shown = true;  // a plan item: the session shows the work behind its tick
  };
  std::vector<Claim> claims;
  // The open items its last reply names come first; a plan item that says
  // the same gives way to them.
  const auto said_own = [&](std::string_view other) {
    return std::any_of(f.own_open.begin(), f.own_open.end(), [&](const std::string& o) { return brief_words::is_similar(o, other); });
  };
  // An item handed to a sub-task that never reported back is left to the
  // step that checks the sub-task.
  const TextSet handed = brief_answer::handed_to_running_subtasks(events);
  for (auto& item : latest_todos(events)) {
    if (item.status == "completed") {
      const bool shown = !unshown_ticks.contains(item.content);
      claims.push_back({std::move(item.content), plan_at, true, shown});
    } else if (!said_own(item.content) && !(item.status == "in_progress" && handed.contains(item.content))) {
      f.open.push_back(std::move(item));
    }
  }
  // Then what the session left running, unless an open step says as much.
  for (std::string& step : brief_answer::left_running(events)) {
    const auto similar = [&](std::string_view other) { return brief_words::is_similar(other, step); };
    if (said_own(step) || std::any_of(f.carried_before.begin(), f.carried_before.end(), similar) ||
        std::any_of(f.open.begin(), f.open.end(), [&](const PlanItem& p) { return similar(p.content); })) {
      continue;
    }
    f.carried_after.push_back(std::move(step));
  }
  std::vector<std::size_t> answers;
  for (std::size_t k = events.size(); k-- > 0 && answers.size() < 10;) {
    if (events[k].kind == EventKind::Assistant) answers.insert(answers.begin(), k);
  }
  for (std::size_t k : answers) {
    for (std::string& line : brief_answer::done_claim_lines(events[k].text)) {
      const auto similar = [&](std::string_view other) { return brief_words::is_similar(other, line); };
      if (said_own(line) || std::any_of(claims.begin(), claims.end(), [&](const Claim& c) { return similar(c.text); }) ||
          std::any_of(f.open.begin(), f.open.end(), [&](const PlanItem& p) { return similar(p.content); }) ||
          std::any_of(f.carried_before.begin(), f.carried_before.end(), similar) ||
          std::any_of(f.carried_after.begin(), f.carried_after.end(), similar)) {
        continue;
      }
      claims.push_back({std::move(line), k});
    }
  }
  for (Claim& c : claims) {
    const auto next = std::find_if(requests.begin(), requests.end(), [&](std::size_t k) { return k > c.at; });
    if (next != requests.end() && brief_words::is_refutation(events[*next].text)) {
      f.refuted.push_back({std::move(c.text), events[*next].text});
    } else if (c.plan && !c.shown) {
      // A tick of its own to-do list with no work behind it is its claim.
      f.ticked.push_back(std::move(c.text));
    } else if (c.plan || is_backed(events, requests, c.at)) {
      f.done.push_back(std::move(c.text));
    } else {
      // A report of done work with no edit, command or result behind it in
      // its turn is a claim, not finished work.
      f.claims.push_back(std::move(c.text));
    }
  }
  if (f.done.size() > kMaxDone) f.done.erase(f.done.begin(), f.done.end() - kMaxDone);
  if (f.ticked.size() > kMaxDone) f.ticked.erase(f.ticked.begin(), f.ticked.end() - kMaxDone);
  if (f.claims.size() > 5) f.claims.erase(f.claims.begin(), f.claims.end() - 5);
  for (const SessionEvent& e : events) {
    if (e.kind == EventKind::Result && e.tool == std::optional<std::string>("new_task") && !blank(e.text)) {
      f.subtask_reports.push_back(e.text);
    }
  }
  if (f.subtask_reports.size() > 3) f.subtask_reports.erase(f.subtask_reports.begin(), f.subtask_reports.end() - 3);

  // Errors not settled by what came later, newest first. A limit notice is
  // no fault of the project: the stop line reports the limit.
  for (std::size_t k = events.size(); k-- > 0 && f.errors.size() < kMaxErrors;) {
    const SessionEvent& e = events[k];
    if (!is_error_event(e) || settled.at[k] || brief_words::is_limit_notice(e.text)) continue;
    f.errors.push_back(e.text);
  }

  // Files changed, newest change first. A file is created when its first
  // edit writes it whole (or a patch adds it) with no read before; a file a
  // later step deleted or moved is told so, not as changed at its old path.
  struct FileState {
    std::size_t reads = 0, edits = 0, last = 0;
    bool created = false, deleted = false;
  };
  TextMap<FileState> states;
  // A file that only a call which never returned would have created may not
  // exist: the step line names it, the list does not.
  const std::size_t unfinished_from = brief_answer::unfinished_calls_from(events, edit, records);
  TextSet touched_before;
  for (std::size_t k = 0; k < events.size(); ++k) {
    const SessionEvent& e = events[k];
    if (e.kind != EventKind::Tool || !e.tool || !e.file || brief_words::is_scratch_path(*e.file)) continue;
    const bool edit = is_edit_tool(e);
    if (!edit && !is_read_tool(*e.tool)) continue;
    std::string key = short_path(*e.file, f.cwd);
    if (k < unfinished_from) touched_before.insert(key);
    FileState& st = states[std::move(key)];
    if (edit) {
      if ((is_write_tool(*e.tool) || e.text == "Add") && st.edits == 0 && st.reads == 0) st.created = true;
      ++st.edits;
    } else {
      ++st.reads;
    }
    if (e.text == "Delete") st.deleted = true;
    st.last = k;
  }
  const auto removed = removed_files(events, f.cwd);
  TextSet seen_files;
  for (auto it = events.rbegin(); it != events.rend() && f.files.size() < kMaxFiles; ++it) {
    if (!it->file || !is_edit_tool(*it)) continue;
    if (is_temp_path(*it->file, temp) || brief_words::is_scratch_path(*it->file)) continue;
    std::string entry = short_path(*it->file, f.cwd);
    if (!seen_files.insert(entry).second) continue;
    const FileState& st = states[entry];
    if (st.created && !touched_before.contains(entry)) continue;
    ChangedFile file{entry, st.created};
    file.deleted = st.deleted;
    if (const auto r = removed.find(entry); r != removed.end() && r->second.at >= st.last) {
      if (r->second.moved_to) {
        file.moved_to = r->second.moved_to;
      } else {
        file.deleted = true;
      }
    }
    f.files.push_back(std::move(file));
  }

  // Where the previous assistant stopped.
  if (!s.limit_hit && s.context_window != 0) {
    // 128-bit product: token counts come from transcripts.
    // Rounded to a whole number, as the page rounds it.
    const auto pct = (static_cast<unsigned __int128>(s.context_tokens) * 100 + s.context_window / 2) / s.context_window;
    if (pct >= 80) f.memory_pct = static_cast<std::uint64_t>(std::min<unsigned __int128>(pct, ~0ULL));
  }
  f.done_reported = reported_done(events);
  if (brief_answer::step_under_way(events, edit, records)) {
    const SessionEvent& last = events.back();
    BriefFacts::Step step;
    if (last.command) {
      step.command = last.command;
    } else if (last.file) {
      step.file = short_path(*last.file, f.cwd);
    }
    f.unfinished_step = std::move(step);
  }
  std::vector<std::string> plan_texts = open_steps(f);
  plan_texts.insert(plan_texts.end(), f.done.begin(), f.done.end());
  if (std::string message = last_agent_message(events, plan_texts); !message.empty()) f.last_message = std::move(message);
  return f;
}

std::string file_word(const ChangedFile& file, bool code) {
  if (file.deleted) return "deleted";
  if (file.moved_to) return "moved to " + (code ? "`" + one_line(masked_path(*file.moved_to)) + "`" : *file.moved_to);
  return file.created ? "created" : "edited";
}

std::string render_brief(const BriefFacts& f) {
  // Every field is masked before it is cut, so no cut leaves a piece of a
  // secret too short to be recognised; one-line fields and paths are cut.
  std::vector<std::string> lines;
  const std::string source = one_line(masked_cut(f.source, kTitleChars));
  // A blank title reads as the goal, or as the source's session.
  // A greeting is no title when a request that states the work came later.
  const bool greeting_title = brief_words::is_small_talk(brief_words::squash_space(f.title)) && brief_words::is_substantial(f.goal);
  std::string title = greeting_title ? std::string() : one_line(masked_cut(f.title, kTitleChars));
  if (blank(title)) title = one_line(masked_cut(brief_words::squash_space(f.goal), 70));
  if (blank(title)) title = source + " session";
  lines.push_back("# Continue: " + title);
  lines.emplace_back();
  lines.push_back("You’re taking over a task from another AI (" + source + ")" +
                  (f.limit_hit ? ", which stopped at its usage limit" : "") +
                  ". Zelto saved this brief automatically while it worked — the earlier conversation isn’t available.");
  // With no task there is nothing to start on.
  if (!f.no_task) {
    lines.emplace_back(
        "Start working right away. Don’t restart the project, don’t redo finished work, and follow the user’s rules "
        "exactly. If something is marked “check”, verify it in the files.");
  }

  // Where it stopped, worked out first: the next step points at it only
  // when the brief holds it.
  std::vector<std::string> stopped;
  if (auto stop = stop_line(f)) stopped.push_back(std::move(*stop));
  if (f.done_reported) stopped.emplace_back("It reported the task finished.");
  if (f.asked) {
    if (!f.answered && f.unfinished) {
      stopped.push_back(masked_cut(*f.unfinished, 400));
    } else if (f.answered) {
      const std::string request = f.last_request ? *f.last_request : f.goal;
      std::string quoted = masked_cut(brief_words::squash_space(request), 140);
      for (std::string_view mark : {".", "!", "\u3002", "\uff01"}) {
        if (quoted.ends_with(mark)) {
          quoted.resize(quoted.size() - mark.size());
          break;
        }
      }
      stopped.push_back("The last request was answered: “" + quoted + "”.");
    }
  }
  for (const std::string& c : f.claims) {
    stopped.push_back("It reported, with nothing in the session to show it: “" +
                      one_line(masked_cut(brief_answer::squash_cut(c, 200), 201)) + "”");
  }
  if (!f.ticked.empty()) {
    std::string items;
    for (const std::string& t : f.ticked) {
      items += (items.empty() ? "“" : ", “") + one_line(masked_cut(brief_answer::squash_cut(t, 200), 201)) + "”";
    }
    stopped.push_back("Its to-do list marks these done (not seen in the session): " + items + ".");
  }
  for (const std::string& r : f.subtask_reports) {
    stopped.push_back("The sub-task reported: “" + one_line(masked_cut(brief_answer::squash_cut(r, 300), 301)) + "”");
  }
  if (f.unfinished_step) {
    std::string step = "a step";
    if (f.unfinished_step->command) {
      step = "running `" + one_line(masked_cut(*f.unfinished_step->command, 120)) + "`";
    } else if (f.unfinished_step->file) {
      step = "changing `" + one_line(masked_path(*f.unfinished_step->file)) + "`";
    }
    stopped.push_back("It was in the middle of " + step + " — check whether that step finished.");
  }
  if (f.last_message) stopped.push_back("Its last message:\n" + quote_block(masked_cut(*f.last_message, 600), 601));

  lines.emplace_back();
  lines.emplace_back("## Your next step");
  // Every open step in order: the carried work around the plan's open items.
  std::vector<std::pair<std::string, bool>> steps;  // text, was in progress
  for (const auto& c : f.own_open) steps.emplace_back(c, false);
  for (const auto& c : f.carried_before) steps.emplace_back(c, false);
  for (const auto& p : f.open) steps.emplace_back(p.content, p.status == "in_progress");
  for (const auto& c : f.carried_after) steps.emplace_back(c, false);
  if (f.no_task) {
    lines.emplace_back(brief_answer::kNoTask);
  } else if (!steps.empty()) {
    lines.push_back(start_with(one_line(masked_cut(steps.front().first, kFieldChars)), steps.size() > 1));
  } else {
    lines.push_back(first_step(f));
  }
  if (!blank(f.goal)) {
    lines.emplace_back();
    lines.emplace_back("## Goal");
    lines.push_back(quote_block(masked_cut(f.goal, 3000), 3001));
  }
  if (!f.later.empty()) {
    lines.emplace_back();
    lines.emplace_back("Later the user also said:");
    for (const std::string& l : f.later) lines.push_back("- " + masked_cut(l, 240));
  }
  if (f.last_request) {
    lines.emplace_back();
    lines.emplace_back("Most recent request (wins if it conflicts with the above):");
    lines.push_back(quote_block(masked_cut(*f.last_request, 1500), 1501));
  }

  const auto section = [&](std::string_view heading, const std::vector<std::string>& body) {
    if (body.empty()) return;
    lines.emplace_back();
    lines.push_back("## " + std::string(heading));
    lines.insert(lines.end(), body.begin(), body.end());
  };
  std::vector<std::string> body;
  for (const auto& r : f.rules) body.push_back("- " + r);
  section("Rules from the user — follow exactly", body);
  body.clear();
  for (const auto& d : f.done) body.push_back("- " + one_line(masked_cut(d, kFieldChars)));
  section("Already done — don’t redo", body);
  body.clear();
  for (std::size_t i = 0; i < steps.size(); ++i) {
    body.push_back(std::to_string(i + 1) + ". " + one_line(masked_cut(steps[i].first, kFieldChars)) +
                   (steps[i].second ? " *(was in progress — check what already exists)*" : ""));
  }
  section("Still to do, in order", body);
  section("Where the previous AI stopped", stopped);
  body.clear();
  for (const auto& r : f.refuted) {
    body.push_back("- “" + masked_cut(brief_words::squash_space(r.claim), 200) + "” was reported done, but the user said: “" +
                   masked_cut(brief_words::squash_space(r.reply), 260) + "”");
  }
  for (const auto& e : f.errors) body.push_back("- " + masked_cut(one_line(e), 260));
  section("Open problems", body);
  body.clear();
  if (!f.files.empty()) {
    // The folder line only when the folder is known.
    if (!blank(f.cwd)) {
      body.push_back("Project folder: `" + one_line(masked_path(f.cwd)) + "`" +
                     (f.branch && !blank(*f.branch) ? " · git branch `" + one_line(masked_cut(*f.branch, kBranchChars)) + "`"
                                                    : ""));
      body.emplace_back();
    }
    for (const auto& file : f.files) {
      body.push_back("- `" + one_line(masked_path(file.path)) + "` — " + file_word(file, true));
    }
  }
  section("Files changed so far", body);

  std::string text;
  for (const auto& l : lines) {
    text += l;
    text += '\n';
  }
  // Every secret shape the page hides, then the word mask over everything;
  // a line the search cannot check is hidden alone. The marker goes first,
  // untouched, so the next save knows the file for its own.
  return std::string(kAutoMarker) + "\n" + mask_secrets(brief_words::redact_secrets_by_line(text).text);
}

std::string build_auto_brief(const ParsedSession& session, const TempFolders& temp) {
  return render_brief(collect_brief_facts(session, temp));
}

}  // namespace zelto
