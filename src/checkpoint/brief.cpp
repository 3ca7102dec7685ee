#include "checkpoint/brief.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <unordered_set>

#include "activity/secret.hpp"
#include "sessions/sources.hpp"
#include "util/text.hpp"

namespace zelto {

namespace {

constexpr std::array<std::string_view, 20> kAckWords = {
    "ok",     "okay",  "yes",       "yep",  "sure",  "continue", "go on", "go ahead",   "proceed", "do it",
    "thanks", "thank you", "nice", "great", "good", "perfect",  "looks good", "lgtm", "next",    "keep going"};

constexpr std::array<std::string_view, 15> kRuleWords = {
    "don't", "dont",    "do not", "never",  "always", "must",  "should", "make sure",
    "ensure", "only ", "instead", "prefer", "avoid",  "keep ", "same "};

// The tools that change files; the Cline family's own edits included.
constexpr std::array<std::string_view, 14> kEditTools = {
    "Edit",          "MultiEdit",            "Write",                      "NotebookEdit",   "apply_patch",
    "write_to_file", "replace_file_content", "multi_replace_file_content", "edit_file",      "create_file",
    "replace_in_file", "apply_diff",         "insert_content",             "search_and_replace"};

// The same rule words in other languages, where the word has a plain
// equivalent: never, always, must, should, avoid, instead, prefer, only.
// Matched as whole words.
constexpr std::array<std::string_view, 50> kForeignRuleWords = {
    // French
    "jamais", "toujours", "dois", "doit", "doivent", "devez", "devrait", "devrais", "évite", "évitez", "éviter",
    "au lieu de", "préfère", "préférez", "uniquement", "seulement",
    // Spanish and Portuguese
    "nunca", "siempre", "sempre", "debe", "debes", "deben", "deve", "devem", "debería", "deveria", "evita",
    "evitar", "evite", "en lugar de", "en vez de", "em vez de", "prefiero", "prefiro", "solamente", "apenas",
    "somente",
    // German
    "niemals", "immer", "muss", "musst", "müssen", "sollte", "vermeide", "vermeiden", "stattdessen", "bevorzuge",
    // Italian
    "invece", "dovrebbe", "soltanto"};

// A usage or context limit reported as an error: the session stopping, not a
// fault in the project.
constexpr std::array<std::string_view, 14> kLimitPhrases = {
    "usage limit", "limit reached", "hit your limit", "reached your limit", "prompt is too long", "rate limit",
    "rate_limit", "quota", "resource_exhausted", "out of credits", "credit balance is too low", "context limit",
    "context length exceeded", "maximum context"};

// What an assistant says when it reports a fault fixed.
constexpr std::array<std::string_view, 9> kFixedPhrases = {
    "fixed", "resolved", "tests pass", "tests now pass", "tests passed", "test passes", "build passes",
    "now passes", "works now"};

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

// The name the brief gives the previous assistant: the source's display
// name; a folder of the user's own chats by its label.
std::string source_name(const SessionSummary& s) {
  if (s.source == "custom") {
    return s.source_label && !trim_ws(*s.source_label).empty() ? *s.source_label : "another AI";
  }
  if (const SessionSource* row = default_source(s.source)) return row->name;
  return "another AI";
}

bool is_temp_path(std::string_view file, const TempFolders& temp) {
  return std::any_of(temp.prefixes.begin(), temp.prefixes.end(),
                     [&](const std::string& p) { return !p.empty() && file.substr(0, p.size()) == p; });
}

bool is_error_event(const SessionEvent& e) {
  return (e.kind == EventKind::Result && e.is_error) || e.kind == EventKind::Error;
}

bool is_limit_notice(std::string_view text) {
  return text.size() < 300 && holds_one_of(to_lower(text), kLimitPhrases);
}

bool is_word_byte(unsigned char c) {
  return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// `word` in `lowered` with no letter or digit right before or after it.
bool holds_word(std::string_view lowered, std::string_view word) {
  for (std::size_t at = lowered.find(word); at != std::string_view::npos; at = lowered.find(word, at + 1)) {
    const bool open = at == 0 || !is_word_byte(static_cast<unsigned char>(lowered[at - 1]));
    const std::size_t end = at + word.size();
    const bool close = end == lowered.size() || !is_word_byte(static_cast<unsigned char>(lowered[end]));
    if (open && close) return true;
  }
  return false;
}

bool is_rule(std::string_view lowered) {
  return holds_one_of(lowered, kRuleWords) ||
         std::any_of(kForeignRuleWords.begin(), kForeignRuleWords.end(),
                     [&](std::string_view w) { return holds_word(lowered, w); });
}

// The sentences of a text: split at line feeds and at ".", "!" or "?" that
// end the text or stand before white space, so "Netcode.Server" and "v1.2"
// stay whole. The marks stay out of the pieces.
std::vector<std::string_view> sentences(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    bool cut = i == text.size() || text[i] == '\n';
    if (!cut && (text[i] == '.' || text[i] == '!' || text[i] == '?')) {
      std::size_t after = i + 1;
      cut = after == text.size();
      if (!cut) {
        std::size_t p = after;
        cut = is_white_space(next_scalar(text, p));
      }
    }
    if (!cut) continue;
    out.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  return out;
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

// A first message that is only a greeting, or a question about what the
// folder holds ("Hello! What files are in this directory?", "analyze my
// project"): the work starts with the next request.
bool is_small_talk(std::string_view text) {
  std::string t = to_lower(trim_ws(text));
  for (std::string_view greeting : {"hello", "hi", "hey", "good morning", "good afternoon", "good evening",
                                    "bonjour", "salut", "hola", "hallo", "ciao", "olá", "ola"}) {
    if (t.starts_with(greeting) && (t.size() == greeting.size() || !is_word_byte(static_cast<unsigned char>(t[greeting.size()])))) {
      t = std::string(trim_ws(std::string_view(t).substr(greeting.size())));
      while (!t.empty() && std::string_view("!,.:;-—").find(t.front()) != std::string_view::npos) {
        t.erase(0, 1);
      }
      t = std::string(trim_ws(t));
      break;
    }
  }
  if (t.empty()) return true;
  if (t.size() > 120) return false;
  const auto any_word = [&](std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return holds_word(t, w); });
  };
  const bool about_folder = any_word({"files", "file", "folder", "directory", "project", "repo", "repository",
                                      "codebase", "code base", "this code"});
  const bool looking = any_word({"what", "which", "tell me", "show me", "list", "explain", "describe", "analyze",
                                 "analyse", "summarize", "summarise", "explore", "overview", "understand",
                                 "look at", "look through", "read"});
  const bool acting = any_word({"add", "fix", "build", "create", "implement", "make", "write", "change", "update",
                                "remove", "delete", "refactor", "rename", "move", "install", "deploy", "test"});
  return about_folder && looking && !acting;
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
    } else if (e.kind == EventKind::Assistant && holds_one_of(to_lower(e.text), kFixedPhrases)) {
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
// with its own.
std::string start_with(std::string_view item) {
  std::string line = "Start with: " + std::string(item);
  if (item.empty() || std::string_view(".!?…").find(item.back()) == std::string_view::npos) {
    if (!line.ends_with("…")) line += ".";
  }
  return line + " Then continue down “Still to do”.";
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
  if (is_tool_text(text)) return false;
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

BriefFacts collect_brief_facts(const ParsedSession& session, const TempFolders& temp) {
  const SessionSummary& s = session.summary;
  const std::vector<SessionEvent>& events = session.events;
  BriefFacts f;
  f.title = s.title;
  f.source = source_name(s);
  f.cwd = s.cwd.value_or("");
  f.branch = s.branch;
  f.limit_hit = s.limit_hit;

  // The user's requests, the first and the last.
  std::vector<const SessionEvent*> requests;
  for (const SessionEvent& e : events) {
    if (e.kind == EventKind::User && is_real_request(e.text)) requests.push_back(&e);
  }
  // The goal is the first request that asks for work: an opening greeting or
  // a question about the folder is passed over when more follows.
  const SessionEvent* goal = requests.empty() ? nullptr : requests.front();
  for (const SessionEvent* r : requests) {
    if (!is_small_talk(r->text)) {
      goal = r;
      break;
    }
  }
  f.goal = goal ? goal->text : s.first_prompt;
  if (requests.size() >= 2) f.last_request = requests.back()->text;

  // Rules: sentences of the requests that say how to work.
  std::unordered_set<std::string> seen_rules;
  for (const SessionEvent* r : requests) {
    for (std::string_view raw : sentences(r->text)) {
      const std::string_view piece = trim_ws(raw);
      // A lead-in ("Requirements:") introduces a list; it says nothing itself.
      if (piece.ends_with(":")) continue;
      if (piece.size() >= 12 && piece.size() <= 240 && is_rule(to_lower(piece)) && !looks_like_secret(piece) &&
          seen_rules.insert(ascii_lower(piece)).second) {
        f.rules.emplace_back(piece);
      }
    }
  }
  if (f.rules.size() > kMaxRules) f.rules.erase(f.rules.begin(), f.rules.end() - kMaxRules);

  // The plan.
  for (auto& item : latest_todos(events)) (item.status == "completed" ? f.done : f.open).push_back(std::move(item));

  // Errors not settled by what came later, newest first. A limit notice is
  // no fault of the project: the stop line reports the limit.
  const Settled settled = settled_errors(events);
  for (std::size_t k = events.size(); k-- > 0 && f.errors.size() < kMaxErrors;) {
    const SessionEvent& e = events[k];
    if (!is_error_event(e) || settled.at[k] || is_limit_notice(e.text)) continue;
    f.errors.push_back(e.text);
  }

  // Files changed, newest change first.
  std::unordered_set<std::string> seen_files;
  for (auto it = events.rbegin(); it != events.rend() && f.files.size() < kMaxFiles; ++it) {
    if (!it->tool || !it->file || !is_one_of(*it->tool, kEditTools)) continue;
    if (is_temp_path(*it->file, temp)) continue;
    std::string entry = short_path(*it->file, f.cwd);
    if (!seen_files.insert(entry).second) continue;
    const bool created = *it->tool == "Write" || *it->tool == "write_to_file" || *it->tool == "create_file" ||
                         it->text == "Add";
    f.files.push_back({std::move(entry), created});
  }

  // Where the previous assistant stopped.
  if (!s.limit_hit && s.context_window != 0) {
    // 128-bit product: token counts come from transcripts.
    const auto pct = static_cast<unsigned __int128>(s.context_tokens) * 100 / s.context_window;
    if (pct > 79) f.memory_pct = static_cast<std::uint64_t>(std::min<unsigned __int128>(pct, ~0ULL));
  }
  f.done_reported = reported_done(events);
  if (!events.empty() && events.back().kind == EventKind::Tool) {
    const SessionEvent& last = events.back();
    BriefFacts::Step step;
    if (last.command) {
      step.command = last.command;
    } else if (last.file) {
      step.file = short_path(*last.file, f.cwd);
    }
    f.unfinished_step = std::move(step);
  }
  for (auto it = events.rbegin(); it != events.rend(); ++it) {
    if (it->kind != EventKind::Assistant) continue;
    if (it->text.size() < 300 && holds_one_of(to_lower(it->text), kBriefLimitPhrases)) continue;
    f.last_message = it->text;
    break;
  }
  return f;
}

std::string render_brief(const BriefFacts& f) {
  std::vector<std::string> lines;
  lines.emplace_back(kAutoMarker);
  std::string title = f.title;
  if (trim_ws(title).empty()) {
    title = f.goal;
    std::replace(title.begin(), title.end(), '\n', ' ');
    title = cut_chars(title, 70);
  }
  lines.push_back("# Continue: " + title);
  lines.emplace_back();
  lines.push_back("You’re taking over a task from another AI (" + f.source + ")" +
                  (f.limit_hit ? ", which stopped at its usage limit" : "") +
                  ". Zelto saved this brief automatically while it worked — the earlier conversation isn’t available.");
  lines.emplace_back(
      "Start working right away. Don’t restart the project, don’t redo finished work, and follow the user’s rules "
      "exactly. If something is marked “check”, verify it in the files.");
  lines.emplace_back();
  lines.emplace_back("## Your next step");
  if (!f.open.empty()) {
    lines.push_back(start_with(f.open.front().content));
  } else if (f.done_reported) {
    lines.emplace_back(
        "It reported the task finished: check that the work does what the goal asks, then ask the user what comes "
        "next.");
  } else {
    lines.emplace_back("Pick up where the previous AI stopped (below) and finish the goal.");
  }
  lines.emplace_back();
  lines.emplace_back("## Goal");
  // Secrets are masked before a text is cut, so that no cut leaves part of
  // one behind too short to be recognised.
  lines.push_back(quote_block(mask_secrets(f.goal), 3000));
  if (f.last_request) {
    lines.emplace_back();
    lines.emplace_back("Most recent request (wins if it conflicts with the above):");
    lines.push_back(quote_block(mask_secrets(*f.last_request), 1500));
  }

  const auto section = [&](std::string_view title, const std::vector<std::string>& body) {
    if (body.empty()) return;
    lines.emplace_back();
    lines.push_back("## " + std::string(title));
    lines.insert(lines.end(), body.begin(), body.end());
  };
  std::vector<std::string> body;
  for (const auto& r : f.rules) body.push_back("- " + r);
  section("Rules from the user — follow exactly", body);
  body.clear();
  for (const auto& d : f.done) body.push_back("- " + d.content);
  section("Already done — don’t redo", body);
  body.clear();
  for (std::size_t i = 0; i < f.open.size(); ++i) {
    body.push_back(std::to_string(i + 1) + ". " + f.open[i].content +
                   (f.open[i].status == "in_progress" ? " *(was in progress — check what already exists)*" : ""));
  }
  section("Still to do, in order", body);
  body.clear();
  if (f.limit_hit) {
    body.emplace_back("It hit its usage limit.");
  } else if (f.memory_pct) {
    body.push_back("Its memory (context window) was " + std::to_string(*f.memory_pct) + "% full.");
  }
  if (f.done_reported) body.emplace_back("It reported the task finished.");
  if (f.unfinished_step) {
    std::string step = "a step";
    if (f.unfinished_step->command) {
      step = "running `" + cut_chars(mask_secrets(*f.unfinished_step->command), 120) + "`";
    } else if (f.unfinished_step->file) {
      step = "changing `" + *f.unfinished_step->file + "`";
    }
    body.push_back("It was in the middle of " + step + " — check whether that step finished.");
  }
  if (f.last_message) body.push_back("Its last message:\n" + quote_block(mask_secrets(*f.last_message), 600));
  section("Where the previous AI stopped", body);
  body.clear();
  for (const auto& e : f.errors) {
    std::string text = e;
    std::replace(text.begin(), text.end(), '\n', ' ');
    body.push_back("- " + cut_chars(mask_secrets(text), 260));
  }
  section("Open problems", body);
  body.clear();
  if (!f.files.empty()) {
    body.push_back("Project folder: `" + f.cwd + "`" + (f.branch ? " · git branch `" + *f.branch + "`" : ""));
    body.emplace_back();
    for (const auto& file : f.files) {
      body.push_back("- `" + file.path + "` — " + (file.created ? "created" : "edited"));
    }
  }
  section("Files changed so far", body);

  std::string text;
  for (const auto& l : lines) {
    text += l;
    text += '\n';
  }
  return mask_secrets(text);
}

std::string build_auto_brief(const ParsedSession& session, const TempFolders& temp) {
  return render_brief(collect_brief_facts(session, temp));
}

}  // namespace zelto
