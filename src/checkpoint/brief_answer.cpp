#include "checkpoint/brief_answer.hpp"

#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "checkpoint/brief_words.hpp"
#include "checkpoint/text_keys.hpp"
#include "checkpoint/phrase_rx.hpp"
#include "checkpoint/brief_words_data.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelto::brief_answer {

namespace {

bool is_tool(const SessionEvent& e, std::string_view name) { return e.tool && *e.tool == name; }

using icu::RegexMatcher;
using icu::RegexPattern;
using icu::UnicodeString;

using namespace phrase_rx;

constexpr std::string_view kSubtask = "new_task";

struct Table {
  Rx ping, refusal, promise, background_start, background_command, process_id, sign_off, next_action, code, done_line,
      done_marker, bullet, list_marker, kill, already_done, complaint, still_to_do, checkbox, reply_item;
  TextSet keyboard;
};

Table load_table() {
  Table t;
  const Json j = Json::parse(brief_words::kBriefWordsJson, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return t;
  std::string pings = alternatives(j.value("greetings", Json::array()));
  const std::string more = alternatives(j.value("pings", Json::array()));
  if (!more.empty()) pings += (pings.empty() ? "" : "|") + more;
  t.ping = compile_flags("^(?:(?:" + pings + ")(?: |$))+$", kCaseless);
  for (const Json& w : j.value("keyboardTests", Json::array())) {
    if (w.is_string()) t.keyboard.insert(w.get<std::string>());
  }
  t.refusal = compile_flags("^(?:(?:" + alternatives(j.value("refusalLeadIns", Json::array())) +
                          ")[\\s,.!:;\\u2014\\-]+)*(?:" + alternatives(j.value("refusals", Json::array())) + ")" +
                          std::string(kWordAfter),
                      kCaseless);
  t.promise = compile_flags(language_phrases(j.value("promises", Json::object())), kCaseless);
  t.already_done = compile_flags(language_phrases(j.value("alreadyDone", Json::object())), kCaseless);
  t.complaint = compile_flags(language_phrases(j.value("complaints", Json::object())), kCaseless);
  // "Still to do: …" at the start of a line or of a sentence in it, its marks around it.
  t.still_to_do = compile_flags("(?:^|(?<=[.!?\\u3002\\uff01]\\s{1,8}))(?:[#>*_\\s]|[-\\u2022]\\s|\\d+[.)]\\s)*(?:" +
                                    language_phrases(j.value("stillToDo", Json::object())) +
                                    ")(?:[*_\\s]*(?:[:\\uff1a]|\\u2014|-\\s)[*_\\s]*|[*_\\s]*$)",
                                kCaseless);
  t.checkbox = compile_flags("^\\s*(?:[-*\\u2022]\\s*)?\\[ \\]\\s+(?=\\S)", 0);
  t.background_start = compile_flags(whole_words(alternatives(j.value("backgroundStarts", Json::array()))), kCaseless);
  t.background_command = compile_flags(j.value("backgroundCommand", std::string()), kCaseless | UREGEX_MULTILINE);
  t.process_id = compile_flags(j.value("processId", std::string()), kCaseless | UREGEX_MULTILINE);
  t.sign_off = compile_flags(language_phrases(j.value("signOffs", Json::object())), kCaseless);
  t.reply_item = compile_flags(language_phrases(j.value("replyItems", Json::object())), kCaseless);
  t.next_action =
      compile_flags(std::string(kWordBefore) + "(?:" + alternatives(j.value("nextActions", Json::array())) + ")", kCaseless);
  t.code = compile_flags(alternatives(j.value("codeShapes", Json::array())), 0);
  t.done_line = compile_flags(j.value("doneLine", std::string()), kCaseless);
  t.done_marker = compile_flags("^(?:\\u2705|\\u2714|\\[x\\])\\s*", kCaseless);
  t.bullet = compile_flags("^\\s*[-*\\u2022]\\s*", 0);
  t.list_marker = compile_flags("^\\s*(?:[-*\\u2022]|\\d+[.)])\\s+", 0);
  t.kill = compile_flags("(?<![A-Za-z0-9_])(?:kill|pkill|killall)(?![A-Za-z0-9_])", 0);
  return t;
}

const Table& table() {
  static const Table t = load_table();
  return t;
}

std::string remove_first(const Rx& rx, std::string_view text) {
  const UnicodeString in = UnicodeString::fromUTF8(text);
  auto m = matcher(rx, in);
  if (!m) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const UnicodeString out = m->replaceFirst(UnicodeString(), status);
  return U_SUCCESS(status) ? to_utf8(out) : std::string(text);
}

std::string straight_apostrophes(std::string_view text) {
  std::string out(text);
  for (std::size_t p; (p = out.find("\u2019")) != std::string::npos;) out.replace(p, 3, "'");
  return out;
}

bool letter_or_digit(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0; }
bool is_letter(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0; }

// The words of a text for the ping test: lower-cased, marks dropped, a
// letter held three times or more written once.
std::string ping_form(std::string_view text) {
  const std::string lower = to_lower(text);
  std::vector<char32_t> chars;
  for (std::size_t i = 0; i < lower.size();) {
    const char32_t c = next_scalar(lower, i);
    chars.push_back(letter_or_digit(c) || c == '\'' || c == ' ' ? c : U' ');
  }
  std::string out;
  bool space = false;
  for (std::size_t k = 0; k < chars.size();) {
    const char32_t c = chars[k];
    std::size_t run = 1;
    while (k + run < chars.size() && chars[k + run] == c) ++run;
    if (is_white_space(c)) {
      space = true;
    } else {
      if (space && !out.empty()) out += ' ';
      space = false;
      const std::size_t n = is_letter(c) && run >= 3 ? 1 : run;
      for (std::size_t r = 0; r < n; ++r) append_utf8(out, c);
    }
    k += run;
  }
  return out;
}

std::string letters_and_digits(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = next_scalar(text, i);
    if (letter_or_digit(c)) append_utf8(out, c);
  }
  return out;
}

}  // namespace

std::string squash_cut(std::string_view text, std::size_t n) {
  const std::string t = brief_words::squash_space(text);
  if (count_chars(t) <= n) return t;
  std::size_t end = 0;
  for (std::size_t k = 0; k < n; ++k) next_scalar(t, end);
  return std::string(trim_ws(std::string_view(t).substr(0, end))) + "…";
}

bool is_ping(std::string_view text) {
  const std::string_view t = trim_ws(text);
  if (t.size() > 240 || count_chars(t) > 60) return false;
  const std::string form = ping_form(t);
  if (form.empty()) return !t.empty();
  if (search(table().ping, form)) return true;
  // One letter hit again and again, or a row of the keyboard.
  const std::string bare = letters_and_digits(to_lower(t));
  if (count_chars(bare) >= 2) {
    std::size_t i = 0;
    const char32_t first = next_scalar(bare, i);
    bool same = is_letter(first);
    while (same && i < bare.size()) same = next_scalar(bare, i) == first;
    if (same) return true;
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i <= form.size(); ++i) {
    if (i < form.size() && form[i] != ' ') continue;
    if (!table().keyboard.contains(form.substr(start, i - start))) return false;
    start = i + 1;
  }
  return true;
}

bool is_refusal(std::string_view text) { return search(table().refusal, straight_apostrophes(trim_ws(text))); }
bool is_promise(std::string_view text) { return search(table().promise, straight_apostrophes(text)); }
bool is_sign_off(std::string_view text) { return search(table().sign_off, straight_apostrophes(text)); }
bool says_already_done(std::string_view text) { return search(table().already_done, straight_apostrophes(text)); }
bool is_complaint(std::string_view text) { return search(table().complaint, straight_apostrophes(text)); }

namespace {

// Where the open items of a line start: the end of its "Still to do:"; none
// when the line names none.
std::optional<std::pair<int32_t, int32_t>> still_to_do_at(const UnicodeString& line) {
  auto m = matcher(table().still_to_do, line);
  if (!m) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  if (!m->find(status) || U_FAILURE(status)) return std::nullopt;
  const int32_t from = m->start(status), to = m->end(status);
  if (U_FAILURE(status)) return std::nullopt;
  return std::pair{from, to};
}

}  // namespace

std::vector<std::string> own_open_items(std::string_view text) {
  std::vector<std::string> out;
  static const Rx edges = compile_flags("^[*_\\s]+|[*_\\s]+$", 0);
  const auto add = [&](const std::string& item) {
    const UnicodeString u = UnicodeString::fromUTF8(item);
    auto m = matcher(edges, u);
    UErrorCode status = U_ZERO_ERROR;
    std::string s = brief_words::squash_space(m ? to_utf8(m->replaceAll(UnicodeString(), status)) : item);
    if (!s.empty() && std::find(out.begin(), out.end(), s) == out.end()) out.push_back(std::move(s));
  };
  bool in_fence = false, in_list = false;
  for (std::string_view line : brief_words::split_lines(text)) {
    const std::string_view t = trim_ws(line);
    if (t.starts_with("```") || t.starts_with("~~~")) {
      in_fence = !in_fence;
      in_list = false;
      continue;
    }
    if (in_fence) continue;
    const UnicodeString u = UnicodeString::fromUTF8(straight_apostrophes(line));
    if (const auto at = still_to_do_at(u)) {
      const std::string rest = to_utf8(u.tempSubString(at->second));
      if (blank(rest)) {
        in_list = true;
      } else {
        add(rest);
        in_list = false;
      }
      continue;
    }
    if (search(table().checkbox, line)) {
      add(remove_first(table().checkbox, line));
      continue;
    }
    if (in_list) {
      if (search(table().list_marker, line)) {
        add(remove_first(table().list_marker, line));
      } else if (!blank(line)) {
        in_list = false;
      }
    }
  }
  if (out.size() > 15) out.resize(15);
  return out;
}

std::string without_open_items(std::string_view line) {
  const std::string straight = straight_apostrophes(line);
  const UnicodeString u = UnicodeString::fromUTF8(straight);
  const auto at = still_to_do_at(u);
  if (!at) return std::string(line);
  // The apostrophes made straight have the same length in UTF-16 units.
  std::string kept = to_utf8(UnicodeString::fromUTF8(line).tempSubString(0, at->first));
  while (!kept.empty() && is_white_space(static_cast<unsigned char>(kept.back()))) kept.pop_back();
  return kept;
}
bool is_background_command(std::string_view command) { return search(table().background_command, command); }
// How much of a tool's result the background tests read: such notices are short.
constexpr std::size_t kResultHead = 300;

bool is_background_start(std::string_view text) {
  return search(table().background_start, text.substr(0, kResultHead));
}

std::optional<std::string> process_id_in(std::string_view text) {
  const UnicodeString in = UnicodeString::fromUTF8(text.substr(0, kResultHead));
  auto m = matcher(table().process_id, in);
  if (!m) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  if (!m->find(status) || U_FAILURE(status)) return std::nullopt;
  for (int32_t g = 1; g <= m->groupCount(); ++g) {
    status = U_ZERO_ERROR;
    if (m->start(g, status) < 0 || U_FAILURE(status)) continue;
    return to_utf8(m->group(g, status));
  }
  return std::nullopt;
}

namespace {

// The run of fence characters ("```", "~~~~") a trimmed line opens with, or
// none.
std::string_view fence_run(std::string_view t) {
  if (!t.starts_with("```") && !t.starts_with("~~~")) return {};
  return t.substr(0, t.find_first_not_of(t.front()));
}

// Whether a line holds a "|" outside its inline code: a shell pipe in
// backticks ("`ls | wc -l`") is code, not a table's column. A code span
// that does not close runs to the end of the line.
bool has_pipe_outside_code(std::string_view t) {
  std::size_t open = 0;  // the length of the backtick run that opened a code span
  for (std::size_t i = t.find_first_of("`|"); i != std::string_view::npos; i = t.find_first_of("`|", i)) {
    if (t[i] == '|') {
      if (open == 0) return true;
      ++i;
      continue;
    }
    const std::size_t end = std::min(t.find_first_not_of('`', i), t.size());
    if (open == 0) {
      open = end - i;
    } else if (open == end - i) {
      open = 0;
    }
    i = end;
  }
  return false;
}

// A table's delimiter row, trimmed: cells of "-" between "|", with ":" at
// either end of a cell for its alignment, as Markdown writes it ("--- |
// :---:") and a test runner draws its coverage table
// ("----------|---------"). A line of dashes alone is a rule, not a table.
bool is_delimiter_row(std::string_view t) {
  std::size_t pipes = 0;
  std::size_t cells = 0;
  for (std::size_t start = 0;;) {
    const std::size_t bar = t.find('|', start);
    const std::string_view cell = trim_ws(t.substr(start, bar == std::string_view::npos ? bar : bar - start));
    if (!cell.empty()) {
      const std::size_t first = cell.front() == ':' ? 1 : 0;
      const std::size_t last = cell.size() - (cell.size() > first && cell.back() == ':' ? 1 : 0);
      if (last <= first || cell.substr(first, last - first).find_first_not_of('-') != std::string_view::npos) {
        return false;
      }
      ++cells;
    } else if (start != 0 && bar != std::string_view::npos) {
      return false;  // an empty cell between two pipes
    }
    if (bar == std::string_view::npos) break;
    ++pipes;
    start = bar + 1;
  }
  return pipes > 0 && cells > 0;
}

// A word of prose and its place in its line, counted from either end.
struct PlacedWord {
  std::string word;
  std::size_t line = 0;
  std::size_t from_start = 0;
  std::size_t from_end = 0;
};

}  // namespace

bool is_garbled(std::string_view text) {
  // The first words tell; a long text is not read to its end.
  constexpr std::size_t kGarbleWords = 400;
  // Code and tables repeat by nature: only the prose is read. A block of
  // code ends only at a fence of its own kind with nothing after it, so
  // fences garbled with the rest ("``` checkpython_", then "```is_prime")
  // never turn the garbled code into prose between them.
  // A table without outer pipes is known by its delimiter row: the line
  // before it, when it holds a "|", is the header, and the rows run on while
  // each line holds a "|" outside inline code. Lines that only share a
  // stray "|", with no delimiter row, are prose.
  std::vector<PlacedWord> words;
  std::string fence;
  std::size_t line_no = 0;
  bool in_table = false;
  std::optional<std::size_t> header;  // where the words of a possible header begin
  for (std::string_view line : brief_words::split_lines(text)) {
    if (words.size() >= kGarbleWords) break;
    ++line_no;
    const std::string_view t = trim_ws(line);
    const std::string_view run = fence_run(t);
    const std::optional<std::size_t> before = std::exchange(header, std::nullopt);
    if (!fence.empty()) {
      if (run.size() >= fence.size() && run.front() == fence.front() && run.size() == t.size()) fence.clear();
      continue;
    }
    if (!run.empty()) {
      fence = std::string(run);
      in_table = false;
      continue;
    }
    const bool pipe = has_pipe_outside_code(t);
    if (in_table && pipe) continue;
    in_table = is_delimiter_row(t);
    if (in_table) {
      if (before) words.resize(*before);
      continue;
    }
    if (t.starts_with("|") || line.starts_with("    ") || line.starts_with("\t")) continue;
    if (pipe) header = words.size();
    // The words past the first ones are only counted, for the place of the
    // kept ones from the line's end.
    const std::size_t first = words.size();
    std::size_t in_line = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= line.size();) {
      std::size_t next = i;
      const bool space = i < line.size() && is_white_space(next_scalar(line, next));
      if (i < line.size() && !space) {
        i = next;
        continue;
      }
      std::string w = letters_and_digits(to_lower(line.substr(start, i - start)));
      if (!w.empty()) {
        if (words.size() < kGarbleWords) words.push_back({std::move(w), line_no, in_line});
        ++in_line;
      }
      if (i >= line.size()) break;
      i = next;
      start = next;
    }
    for (std::size_t k = first; k < words.size(); ++k) words[k].from_end = in_line - 1 - words[k].from_start;
  }
  if (words.size() < 6) return false;
  // The two streams weave tightly only while they say the same; where they
  // part, few words repeat (the reply opens "Certainly Certainly!! Below is
  // Below is…" and runs on as two different texts). So a stretch of thirty
  // words is enough: prose never repeats this densely for so long.
  constexpr std::size_t kStretch = 30;
  const std::size_t stretch = std::min(kStretch, words.size());
  // A word that comes back at the same place of its line as before, first
  // or last ("- test_case_0: PASS", "- test_case_1: PASS"), is the shape of
  // a list whose short lines share it, not a second stream.
  const auto woven = [&](std::size_t before, std::size_t k) {
    const PlacedWord& a = words[before];
    const PlacedWord& b = words[k];
    if (a.word != b.word) return false;
    return a.line == b.line || (a.from_start != b.from_start && a.from_end != b.from_end);
  };
  std::vector<bool> repeat(words.size(), false);
  for (std::size_t k = 1; k < words.size(); ++k) {
    repeat[k] = woven(k - 1, k) || (k >= 2 && woven(k - 2, k));
  }
  std::size_t repeats = 0;
  for (std::size_t k = 0; k < words.size(); ++k) {
    repeats += repeat[k] ? 1 : 0;
    if (k >= stretch && repeat[k - stretch]) --repeats;
    if (k + 1 >= stretch && repeats * 5 >= stretch * 2) return true;
  }
  return false;
}

std::vector<std::string> sentences_of(std::string_view text) {
  static constexpr std::u32string_view kMarks = U".!?\u2026\u3002\uff01\uff1f";
  std::vector<std::string> out;
  const auto add = [&](std::string_view piece) {
    std::string s = brief_words::squash_space(piece);
    if (!s.empty()) out.push_back(std::move(s));
  };
  for (std::string_view line : brief_words::split_lines(text)) {
    std::size_t start = 0;
    char32_t previous = 0;
    for (std::size_t i = 0; i < line.size();) {
      const std::size_t at = i;
      const char32_t c = next_scalar(line, i);
      if (is_white_space(c) && kMarks.find(previous) != std::u32string_view::npos) {
        add(line.substr(start, at - start));
        std::size_t k = i;
        while (k < line.size()) {
          std::size_t n = k;
          if (!is_white_space(next_scalar(line, n))) break;
          k = n;
        }
        i = k;
        start = k;
        previous = 0;
        continue;
      }
      previous = c;
    }
    add(line.substr(start));
  }
  return out;
}

std::optional<std::string> stated_next_action(const std::vector<std::string>& texts) {
  for (std::size_t t = texts.size(); t-- > 0;) {
    const std::vector<std::string> sentences = sentences_of(texts[t]);
    for (std::size_t k = sentences.size(); k-- > 0;) {
      const std::string s = remove_first(table().list_marker, sentences[k]);
      if (count_chars(s) >= 220 || search(table().code, s) || is_sign_off(s) || is_promise(s)) continue;
      // From where it says what comes next ("…; next I'll call the check").
      const UnicodeString u = UnicodeString::fromUTF8(straight_apostrophes(s));
      auto m = matcher(table().next_action, u);
      if (!m) continue;
      UErrorCode status = U_ZERO_ERROR;
      if (!m->find(status) || U_FAILURE(status)) continue;
      const int32_t from = m->start(status);
      if (U_FAILURE(status)) continue;
      // The apostrophes made straight have the same length, so the offset
      // holds in the text as written.
      return to_utf8(UnicodeString::fromUTF8(s).tempSubString(from));
    }
  }
  return std::nullopt;
}

std::vector<std::string> done_claim_lines(std::string_view text) {
  std::vector<std::string> out;
  TextSet seen;
  bool in_fence = false;
  for (std::string_view line : brief_words::split_lines(text)) {
    const std::string_view t = trim_ws(line);
    if (t.starts_with("```") || t.starts_with("~~~")) {
      in_fence = !in_fence;
      continue;
    }
    if (in_fence || count_chars(t) >= 220 || !search(table().done_line, line)) continue;
    std::string kept;
    for (const std::string& s : sentences_of(remove_first(table().bullet, without_open_items(line)))) {
      if (is_sign_off(s)) continue;
      if (!kept.empty()) kept += ' ';
      kept += s;
    }
    if (!search(table().done_line, kept)) continue;
    if (search(table().code, remove_first(table().done_marker, kept))) continue;
    std::string s = brief_words::squash_space(kept);
    if (seen.insert(s).second) out.push_back(std::move(s));
  }
  return out;
}

std::string without_limit_lines(const SessionEvent& e) {
  if (brief_words::is_notice_event(e)) return {};
  const std::string_view text = e.text;
  if (!has_limit_phrase(to_lower(text))) return std::string(text);
  std::string out;
  bool first = true;
  for (std::string_view line : brief_words::split_lines(text)) {
    if (brief_words::is_notice_text(line)) continue;
    if (!first) out += '\n';
    out.append(line);
    first = false;
  }
  return std::string(trim_ws(out));
}

bool is_complete_reply(const SessionEvent& e) {
  const std::string t = without_limit_lines(e);
  return !blank(t) && !brief_words::is_announcement(t) && !is_refusal(t) && !is_promise(t) && !is_garbled(t);
}

bool work_between(const std::vector<SessionEvent>& events, std::ptrdiff_t from, std::size_t to, const EditTest& is_edit) {
  for (std::size_t i = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, from + 1)); i < to && i < events.size();
       ++i) {
    const SessionEvent& e = events[i];
    if (e.kind == EventKind::Result) return true;
    if (e.kind == EventKind::Tool && (e.command || is_edit(e))) return true;
  }
  return false;
}

bool step_under_way(const std::vector<SessionEvent>& events, const EditTest& is_edit, bool records) {
  if (events.empty() || events.back().kind != EventKind::Tool) return false;
  if (records ||
      std::any_of(events.begin(), events.end(), [](const SessionEvent& e) { return e.kind == EventKind::Result; })) {
    return true;
  }
  std::size_t k = events.size();
  for (; k > 0 && events[k - 1].kind == EventKind::Tool; --k) {
    if (!events[k - 1].file || !is_edit(events[k - 1])) return true;
  }
  return !(k > 0 && events[k - 1].kind == EventKind::Assistant && is_complete_reply(events[k - 1]));
}

std::size_t unfinished_calls_from(const std::vector<SessionEvent>& events, const EditTest& is_edit, bool records) {
  if (!step_under_way(events, is_edit, records)) return events.size();
  std::size_t k = events.size();
  while (k > 0 && events[k - 1].kind == EventKind::Tool) --k;
  return k;
}

bool stopped_by_interrupt(const std::vector<SessionEvent>& events, std::size_t at) {
  bool stopped = false;
  for (std::size_t i = at + 1; i < events.size(); ++i) {
    const SessionEvent& e = events[i];
    if (e.kind == EventKind::Note && e.tool == std::optional<std::string>("interrupt")) {
      stopped = true;
    } else if (stopped && e.kind == EventKind::Assistant && !blank(without_limit_lines(e))) {
      stopped = false;
    }
  }
  return stopped;
}

std::vector<bool> plan_results(const std::vector<SessionEvent>& events) {
  std::vector<bool> out(events.size(), false);
  std::vector<std::size_t> open;
  TextSet plan_tools;  // the tools of the plan updates so far
  const auto is_plan = [](EventKind k) { return k == EventKind::Todo || k == EventKind::Task; };
  for (std::size_t i = 0; i < events.size(); ++i) {
    const SessionEvent& e = events[i];
    const EventKind k = e.kind;
    if (is_plan(k) && e.tool) plan_tools.insert(*e.tool);
    if (k == EventKind::Tool || is_plan(k)) {
      open.push_back(i);
    } else if (k == EventKind::User || k == EventKind::Assistant) {
      open.clear();
    } else if (k == EventKind::Result && e.tool && plan_tools.contains(*e.tool)) {
      // A result its reader names as a plan update's answer is one wherever
      // it stands: in a task whose calls are written in the message's text,
      // the text comes between the call and its answer.
      out[i] = true;
      if (!open.empty() && is_plan(events[open.back()].kind)) open.pop_back();
    } else if (k == EventKind::Result && !open.empty()) {
      const EventKind call = events[open.back()].kind;
      open.pop_back();
      out[i] = is_plan(call);
    }
  }
  return out;
}

TextSet under_way_items(const SessionEvent& list) {
  TextSet out;
  if (list.kind != EventKind::Todo || !list.data || !list.data->is_array()) return out;
  for (const Json& el : *list.data) {
    if (!el.is_object() || !el.contains("status") || el["status"] != "in_progress") continue;
    for (const char* key : {"content", "step"}) {
      if (el.contains(key) && el[key].is_string()) {
        out.insert(el[key].get<std::string>());
        break;
      }
    }
  }
  return out;
}

std::vector<std::size_t> running_subtasks(const std::vector<SessionEvent>& events) {
  std::vector<std::size_t> open;
  std::size_t closed = 0;  // the calls before this one in `open` have ended
  for (std::size_t i = 0; i < events.size(); ++i) {
    const SessionEvent& e = events[i];
    if (e.kind == EventKind::Tool && is_tool(e, kSubtask)) {
      open.push_back(i);
    } else if ((e.kind == EventKind::Result && is_tool(e, kSubtask)) ||
               e.kind == EventKind::User) {
      // Its report, or any turn after it (the parent runs again only when
      // its sub-task has ended), closes the oldest.
      if (closed < open.size()) ++closed;
    }
  }
  return {open.begin() + static_cast<std::ptrdiff_t>(closed), open.end()};
}

TextSet handed_to_running_subtasks(const std::vector<SessionEvent>& events) {
  TextSet handed;
  const std::vector<std::size_t> running = running_subtasks(events);
  std::optional<std::size_t> list;
  auto next = running.begin();
  for (std::size_t k = 0; k < events.size() && next != running.end(); ++k) {
    if (events[k].kind == EventKind::Todo && events[k].data && events[k].data->is_array()) list = k;
    if (k != *next) continue;
    if (list) {
      for (const std::string& item : under_way_items(events[*list])) handed.insert(item);
    }
    ++next;
  }
  return handed;
}

TickJudge::TickJudge(const std::vector<SessionEvent>& events, const std::vector<bool>& plan_result,
                     const EditTest& is_edit)
    : events_(events), work_before_(events.size() + 1, 0) {
  std::optional<std::size_t> list;   // the latest to-do list
  std::optional<std::size_t> owner;  // the items under way at the latest sub-task's call
  std::optional<std::size_t> owned_list;
  bool after_subtask = false;  // the event before was a sub-task's call or its answer
  for (std::size_t i = 0; i < events.size(); ++i) {
    const SessionEvent& e = events[i];
    if (e.kind == EventKind::Todo && e.data && e.data->is_array()) list = i;
    const bool call = e.kind == EventKind::Tool && is_tool(e, kSubtask);
    if (call) {
      // One set per list, however many sub-tasks start under it.
      if (!owner || owned_list != list) {
        owners_.push_back(list ? under_way_items(events[*list]) : TextSet{});
        owner = owners_.size() - 1;
        owned_list = list;
      }
    }
    // A sub-task's start ("Successfully created new task…") and its report,
    // and the results right after them: where the report came back first,
    // the answer to the call that started it follows the report.
    const bool subtask = owner && e.kind == EventKind::Result && (is_tool(e, kSubtask) || after_subtask);
    after_subtask = call || subtask;
    if (subtask) subtask_work_.push_back({i, *owner});
    const bool work = !subtask && ((e.kind == EventKind::Result && !(i < plan_result.size() && plan_result[i])) ||
                                   (e.kind == EventKind::Tool && (e.command || (e.file && is_edit(e)))));
    work_before_[i + 1] = work_before_[i] + (work ? 1 : 0);
    if (e.kind == EventKind::Assistant) assistants_.push_back(i);
    if (e.kind == EventKind::User) users_.push_back(i);
  }
  said_.resize(assistants_.size());
}

const TickJudge::Said& TickJudge::said(std::size_t assistant) {
  std::optional<Said>& slot = said_[assistant];
  if (!slot) {
    slot.emplace();
    const SessionEvent& e = events_[assistants_[assistant]];
    for (std::string& s : sentences_of(e.text)) {
      if (slot->announcements.size() == kAnnouncementsRead) break;
      if (brief_words::is_announcement(s)) slot->announcements.push_back(std::move(s));
    }
    slot->complete = is_complete_reply(e);
  }
  return *slot;
}

bool TickJudge::announces(std::size_t assistant, std::string_view item) {
  const auto& all = said(assistant).announcements;
  return std::any_of(all.begin(), all.end(), [&](const std::string& s) { return brief_words::is_similar(s, item); });
}

std::optional<std::size_t> TickJudge::subtask_work_for(std::size_t from, std::size_t to, std::string_view item) const {
  auto it = std::lower_bound(subtask_work_.begin(), subtask_work_.end(), to,
                             [](const SubtaskWork& w, std::size_t at) { return w.at < at; });
  for (std::size_t read = 0; it != subtask_work_.begin() && read < kMessagesRead; ++read) {
    --it;
    if (it->at < from) break;
    if (owners_[it->owner].contains(item)) return it->at;
  }
  return std::nullopt;
}

bool TickJudge::shown(std::ptrdiff_t from, std::size_t at, std::size_t until, std::string_view item) {
  const std::size_t n = events_.size();
  at = std::min(at, n);
  until = std::min(std::max(until, at), n);
  const std::size_t lo = static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, from + 1));
  // A tick made ahead of its work: the work that follows it before the list changes again.
  if (at < n && (work_before_[until] > work_before_[at + 1] || subtask_work_for(at + 1, until, item))) return true;
  // An item whose work is the reply itself: a complete reply of its turn that
  // does not announce it, after the tick before the next list, or while it
  // was open. A reply after a turn of the user's that came while the item
  // was open answers that turn.
  const auto user_while_open = std::lower_bound(users_.begin(), users_.end(), lo);
  if (search(table().reply_item, item) && (user_while_open == users_.end() || *user_while_open >= at)) {
    const auto first_user_after = std::upper_bound(users_.begin(), users_.end(), at);
    const std::size_t end = first_user_after == users_.end() ? until : std::min(until, *first_user_after);
    const auto reply = [&](std::size_t a) { return said(a).complete && !announces(a, item); };
    auto it = std::upper_bound(assistants_.begin(), assistants_.end(), at);
    for (std::size_t read = 0; it != assistants_.end() && *it < end && read < kMessagesRead; ++it, ++read) {
      if (reply(static_cast<std::size_t>(it - assistants_.begin()))) return true;
    }
    const auto user_before = std::lower_bound(users_.begin(), users_.end(), at);
    const std::size_t start = user_before == users_.begin() ? lo : std::max(lo, *std::prev(user_before) + 1);
    it = std::lower_bound(assistants_.begin(), assistants_.end(), at);
    for (std::size_t read = 0; it != assistants_.begin() && read < kMessagesRead; ++read) {
      --it;
      if (*it < start) break;
      if (reply(static_cast<std::size_t>(it - assistants_.begin()))) return true;
    }
  }
  if (lo >= at) return false;
  // The last work before the tick: where the count of work before it last
  // grew, or the sub-task's work for it.
  std::optional<std::size_t> last_work = subtask_work_for(lo, at, item);
  if (work_before_[at] != work_before_[lo]) {
    const std::size_t general = static_cast<std::size_t>(std::lower_bound(work_before_.begin() + lo,
                                                                          work_before_.begin() + at + 1, work_before_[at]) -
                                                         work_before_.begin()) - 1;
    last_work = std::max(last_work.value_or(0), general);
  }
  if (!last_work) return false;
  // The assistant's messages between that work and the tick, newest first.
  auto it = std::lower_bound(assistants_.begin(), assistants_.end(), at);
  for (std::size_t read = 0; it != assistants_.begin() && read < kMessagesRead; ++read) {
    --it;
    if (*it <= *last_work) break;
    if (announces(static_cast<std::size_t>(it - assistants_.begin()), item)) return false;
  }
  return true;
}

namespace {

bool is_test_run(std::string_view command) {
  static const Rx rx = compile_flags(
      "(?<![A-Za-z0-9_])(?:test|tests|pytest|jest|vitest|mocha|ctest|spec|rspec|phpunit)(?![A-Za-z0-9_])", kCaseless);
  return search(rx, command);
}

std::string files_phrase(const std::vector<std::string>& files) {
  if (files.empty()) return "";
  std::string out = " after the edits to ";
  for (std::size_t k = 0; k < files.size() && k < 3; ++k) out += (k > 0 ? ", " : "") + files[k];
  if (files.size() > 3) out += " and " + std::to_string(files.size() - 3) + " more";
  return out;
}

// Every step the user declined is named (the first three), since each may
// leave the project half changed: an import of a file whose creation was refused.
std::string declined_phrase(const std::vector<std::string>& steps) {
  std::string named;
  for (std::size_t i = 0; i < steps.size() && i < 3; ++i) {
    if (i > 0) named += ", ";
    named += "“" + steps[i] + "”";
  }
  return steps.size() == 1 ? "the user declined a step (" + named + ")"
                           : "the user declined " + std::to_string(steps.size()) + " steps (" + named + ")";
}

std::string without_declined_prefix(std::string_view text) {
  static const Rx rx = compile_flags("^\\s*declined:\\s*", kCaseless);
  return remove_first(rx, text);
}

}  // namespace

LastRequest judge_last_request(const std::vector<SessionEvent>& events, std::size_t at, bool limit_hit,
                               const std::vector<bool>& settled,
                               const std::function<std::string(std::string_view)>& path, const EditTest& is_edit,
                               bool records) {
  const bool has_results =
      std::any_of(events.begin(), events.end(), [](const SessionEvent& e) { return e.kind == EventKind::Result; });
  // The calls at the end that never returned: where results are recorded,
  // they have not finished, whatever came before them.
  const std::size_t unfinished_from = unfinished_calls_from(events, is_edit, records);
  std::size_t pending = 0, subtasks = 0;
  bool delivered = false;
  std::vector<std::string> declined;
  std::optional<std::string> launched, final_reply;
  std::size_t last_change = at;
  std::vector<std::string> changed, replies;
  struct Failure {
    std::size_t at;
    std::optional<std::string> command;
  };
  std::optional<Failure> failure;
  std::optional<std::pair<std::size_t, std::string>> last_command;
  std::optional<std::string> complained;
  // A reply to a greeting or ping that came later answers that, not the request.
  bool pinged = false;
  for (std::size_t i = at + 1; i < events.size(); ++i) {
    const SessionEvent& e = events[i];
    if (e.kind == EventKind::User) {
      if (is_ping(e.text)) pinged = true;
      // The parent runs again only when its sub-task has ended: a turn after the call closes it.
      subtasks = subtasks > 0 ? subtasks - 1 : 0;
      if (!complained && is_complaint(e.text)) complained = e.text;
    }
    if (e.kind == EventKind::Tool) {
      if (is_tool(e, kSubtask)) ++subtasks;
      else ++pending;
      if (e.command) {
        last_command = {i, *e.command};
        if (is_background_command(*e.command)) launched = *e.command;
      }
      // A change whose call never returned is no change the session shows.
      if (e.file && is_edit(e) && i < unfinished_from) {
        delivered = true;
        last_change = i;
        std::string p = path(*e.file);
        if (std::find(changed.begin(), changed.end(), p) == changed.end()) changed.push_back(std::move(p));
      }
    } else if (e.kind == EventKind::Result || e.kind == EventKind::Error) {
      // An error event ends the step it came from, as a result does.
      if (is_tool(e, kSubtask)) subtasks = subtasks > 0 ? subtasks - 1 : 0;
      else pending = pending > 0 ? pending - 1 : 0;
      if (is_background_start(e.text)) launched = last_command ? last_command->second : launched.value_or("");
    } else if (e.kind == EventKind::Note) {
      if (is_tool(e, "declined")) {
        std::string step = squash_cut(without_declined_prefix(e.text), 120);
        if (std::find(declined.begin(), declined.end(), step) == declined.end()) declined.push_back(std::move(step));
      }
    } else if (e.kind == EventKind::Assistant && !pinged) {
      std::string said = without_limit_lines(e);
      if (!blank(said)) {
        final_reply = said;
        replies.push_back(std::move(said));
      }
    }
    if ((e.kind == EventKind::Note || e.kind == EventKind::Result || e.kind == EventKind::Assistant) &&
        brief_words::is_answer_notice(e.text)) {
      delivered = true;
    }
    const bool is_error = (e.kind == EventKind::Result && e.is_error) || e.kind == EventKind::Error;
    if (is_error && !brief_words::is_limit_notice(e.text) && !(i < settled.size() && settled[i])) {
      std::optional<std::string> command;
      if (last_command && i - last_command->first <= 3) command = last_command->second;
      failure = Failure{i, command};
    }
  }
  // An interrupt counts only when no reply follows it.
  const bool interrupted = stopped_by_interrupt(events, at);
  // A sub-task's call is told apart below: it reports back, it gives no result.
  bool unfinished_call = false;
  for (std::size_t i = std::max(unfinished_from, at + 1); records && i < events.size(); ++i) {
    if (events[i].kind == EventKind::Tool && !is_tool(events[i], kSubtask)) unfinished_call = true;
  }
  const bool pending_step = (has_results && pending > 0) || unfinished_call;
  if (final_reply && !brief_words::is_announcement(*final_reply) && !is_refusal(*final_reply) &&
      !is_promise(*final_reply) && !is_garbled(*final_reply)) {
    delivered = true;
  }
  const std::string after = files_phrase(changed);
  std::optional<std::string> reason;
  if (interrupted) {
    reason = "the user interrupted it" + after;
  } else if (complained) {
    reason = "the user questioned the answer: “" + squash_cut(*complained, 200) + "”";
  } else if (!declined.empty()) {
    reason = declined_phrase(declined) + after;
  } else if (failure && failure->at > last_change) {
    const std::string what = !failure->command              ? std::string("an error came")
                             : is_test_run(*failure->command) ? std::string("the last test run failed")
                                                             : "`" + squash_cut(*failure->command, 100) + "` failed";
    reason = what + after;
  } else if (limit_hit) {
    reason = "it stopped at its usage limit" + after;
  } else if (pending_step) {
    reason = "a step it started never gave its result" + after;
  } else if (subtasks > 0) {
    reason = "the sub-task it started has not reported back";
  } else if (launched) {
    reason = launched->empty() ? std::string("it left a job running in the background")
                               : "it left `" + squash_cut(*launched, 100) + "` running in the background";
  } else if (final_reply && is_refusal(*final_reply)) {
    reason = "its last reply turns the request down";
  } else if (final_reply && is_promise(*final_reply)) {
    reason = "its last reply says the work is still under way";
  } else if (final_reply && is_garbled(*final_reply)) {
    reason = "its last reply is garbled";
  } else if (final_reply && !own_open_items(*final_reply).empty()) {
    reason = "its last reply names work still to do";
  } else if (final_reply && says_already_done(*final_reply) &&
             !work_between(events, static_cast<std::ptrdiff_t>(at), events.size(), is_edit)) {
    reason = "it said this was already done; nothing in the session checks it";
  } else if (!delivered) {
    reason = "no reply or change came after the last request";
  }
  LastRequest out;
  if (!reason) {
    out.answered = true;
    return out;
  }
  out.unfinished = "Not finished: " + *reason + ".";
  out.next_action = stated_next_action(replies);
  return out;
}

namespace {

bool answered_before(const std::vector<SessionEvent>& events, std::size_t from, std::size_t to,
                     const EditTest& is_edit) {
  bool anything = false, worked = false, stopped = false;
  for (std::size_t i = from + 1; i < to; ++i) {
    const SessionEvent& e = events[i];
    if (e.kind == EventKind::Assistant || e.kind == EventKind::Tool || e.kind == EventKind::Result) anything = true;
    if (e.kind == EventKind::Tool) worked = true;
    if (e.kind != EventKind::User && brief_words::is_notice_event(e)) stopped = true;
    if (e.kind == EventKind::Note && (is_tool(e, "interrupt") || is_tool(e, "declined"))) return true;
    if (e.kind == EventKind::Tool && e.file && is_edit(e)) return true;
    // A settling notice is short and comes first; a long result is not read through.
    if ((e.kind == EventKind::Note || e.kind == EventKind::Result || e.kind == EventKind::Assistant) &&
        brief_words::is_answer_notice(std::string_view(e.text).substr(0, kResultHead))) {
      return true;
    }
    if (e.kind == EventKind::Assistant && is_complete_reply(e)) return true;
  }
  // Nothing between them: one turn in two messages; or work still going on.
  return !anything || (worked && !stopped);
}

}  // namespace

std::vector<std::string> earlier_unanswered(const std::vector<SessionEvent>& events,
                                            const std::vector<std::size_t>& requests, const EditTest& is_edit) {
  std::vector<std::string> out;
  TextSet later;
  for (std::size_t k = requests.size(); k-- > 0;) {
    const std::string& text = events[requests[k]].text;
    const std::string key = to_lower(brief_words::squash_space(text));
    const bool last = k + 1 == requests.size();
    if (!last && !later.contains(key) && !answered_before(events, requests[k], requests[k + 1], is_edit)) {
      out.insert(out.begin(), text);
    }
    later.insert(key);
  }
  if (out.size() > 5) out.erase(out.begin(), out.end() - 5);
  return out;
}

std::vector<std::string> left_running(const std::vector<SessionEvent>& events) {
  struct Job {
    std::string command;
    std::optional<std::string> pid;
  };
  std::vector<Job> jobs;
  std::vector<std::string> subtasks;
  for (std::size_t at : running_subtasks(events)) subtasks.push_back(events[at].text);
  for (std::size_t i = 0; i < events.size(); ++i) {
    const SessionEvent& e = events[i];
    if (e.kind == EventKind::Tool && is_tool(e, kSubtask)) {
      continue;
    } else if (e.kind == EventKind::Tool && e.command) {
      const std::string command = brief_words::squash_space(*e.command);
      // Its result is the next result within three events.
      std::optional<std::string> result;
      for (std::size_t j = i + 1; j < events.size() && j <= i + 3; ++j) {
        if (events[j].kind == EventKind::Result) {
          result = events[j].text;
          break;
        }
      }
      if (search(table().kill, command)) {
        for (std::size_t k = jobs.size(); k-- > 0;) {
          const Job& job = jobs[k];
          const std::string program = job.command.substr(0, job.command.find(' '));
          if ((job.pid && command.find(*job.pid) != std::string::npos) || command.find(program) != std::string::npos) {
            jobs.erase(jobs.begin() + static_cast<std::ptrdiff_t>(k));
          }
        }
      } else if (is_background_command(command) || (result && is_background_start(*result))) {
        jobs.push_back({command, result ? process_id_in(*result) : std::nullopt});
      }
    }
  }
  // The last reply that says something besides a limit notice.
  std::optional<std::string> last_reply;
  for (std::size_t i = events.size(); i-- > 0 && !last_reply;) {
    if (events[i].kind != EventKind::Assistant) continue;
    std::string said = without_limit_lines(events[i]);
    if (!blank(said)) last_reply = std::move(said);
  }
  std::vector<std::string> out;
  for (const Job& job : jobs) {
    out.push_back("Check the job it left running in the background: `" + squash_cut(job.command, 140) + "`" +
                  (job.pid ? " (process id " + *job.pid + ")" : ""));
  }
  for (const std::string& task : subtasks) {
    out.push_back(blank(task) ? std::string("Check the sub-task it started: it never reported back")
                              : "Check the sub-task it started, which never reported back: “" +
                                    squash_cut(task, 160) + "”");
  }
  if (last_reply) {
    for (const std::string& s : sentences_of(*last_reply)) {
      if (!is_promise(s)) continue;
      out.push_back("Check on what it said was still under way: “" + squash_cut(s, 200) + "”");
      break;
    }
  }
  if (out.size() > 5) out.erase(out.begin(), out.end() - 5);
  return out;
}

}  // namespace zelto::brief_answer
