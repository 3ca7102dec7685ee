/*
 * Loads the shared phrase table once from embedded JSON into compiled ICU patterns, word sets and
 * secret shapes, then answers text questions with it: whether a turn is an acknowledgement, slash
 * command, small talk or substantial, whether a reply is a limit notice, announcement or
 * refutation, which of a user's sentences set working rules, which lines report finished work, and
 * how to hide secrets. table() builds the Table on first use, so callers share one copy and need
 * no setup call. Most tests first normalise the text (trimmed, apostrophes straightened, emphasis
 * or list marks removed) and then search one compiled pattern. Rule extraction runs own_lines,
 * line_sentences, plain_sentence and says_how_to_work in that order for each text.
 */
#include "checkpoint/brief_words.hpp"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <set>

#include "checkpoint/brief_words_data.hpp"
#include "checkpoint/limit_phrases_data.hpp"
#include "checkpoint/phrase_rx.hpp"
#include "checkpoint/text_keys.hpp"
#include "sessions/readers/model.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelto::brief_words {

namespace {

using icu::RegexMatcher;
using icu::RegexPattern;
using icu::UnicodeString;

// What stands for a text the search gave up on.
constexpr std::string_view kUncheckable = "[REDACTED: too long to check]";

using namespace phrase_rx;

// Every match of the pattern removed.
std::string remove_all(const Rx& rx, std::string_view text) {
  // ICU works on UTF-16, so the text is converted in and out; when no matcher can be made or
  // replaceAll fails, the input comes back unchanged, so a broken pattern never loses text.
  const UnicodeString in = UnicodeString::fromUTF8(text);
  auto m = matcher(rx, in);
  if (!m) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const UnicodeString out = m->replaceAll(UnicodeString(), status);
  return U_SUCCESS(status) ? to_utf8(out) : std::string(text);
}

// The entries of every language of a {"language": [...]} map.
std::string all_languages(const Json& map) {
  // Joins each language's alternatives with '|'. A language with no entries is skipped, so no
  // empty alternative gets in, which would match at every position; a non-object map gives an
  // empty string.
  std::string out;
  if (!map.is_object()) return out;
  for (const auto& [language, list] : map.items()) {
    const std::string alt = alternatives(list);
    if (alt.empty()) continue;
    if (!out.empty()) out += '|';
    out += alt;
  }
  return out;
}

// Whole-word phrases of the Latin scripts, and phrases of scripts written
// without blanks that count anywhere.
std::string words_and_phrases(const Json& group) {
  // The whole-word part is wrapped by whole_words, while the anywhere part is only grouped; the
  // two are joined with '|' only when both exist, and an empty group gives an empty pattern.
  const std::string words = all_languages(group.value("wholeWords", Json::object()));
  const std::string anywhere = all_languages(group.value("anywhere", Json::object()));
  std::string out = words.empty() ? std::string() : whole_words(words);
  if (!anywhere.empty()) out += (out.empty() ? "" : "|") + std::string("(?:") + anywhere + ")";
  return out;
}

// One kind of secret: `label` names it in "[REDACTED:label]", `templ` replaces the match with $1
// and $2 filled in when `has_template` is set, and `keeps_env` leaves a match alone when its value
// is an environment reference.
struct SecretShape {
  std::string label;
  Rx rx;
  std::string templ;
  bool has_template = false;
  bool keeps_env = false;
};

// Everything read from the phrase table: sets for exact lookups, lists scanned in order, patterns
// compiled once. A key missing from the JSON leaves its member default-built.
struct Table {
  TextSet acks, slash, stop_words, result_sources;
  std::vector<std::string> abbreviations, scratch;
  Rx greeting, announcement, folder, looking, acting, rule, failure, fix, answer, paste, code, done_line, emphasis,
      list_marker, env_reference, limit_approach;
  // Rules that still bind: conditions set on the assistant, questions
  // without their mark, beliefs, the labels of pasted material, restraints
  // for the time being and the requests that lift them.
  Rx condition, question, not_rule, pasted_label, provisional, go_ahead, assistant_voice;
  std::vector<Rx> folder_places;
  std::vector<SecretShape> secrets;
  // The words that name a secret's key: every row, and those written as labels.
  std::vector<std::string> key_words, label_words;
};

// Non-string items and a non-array input are dropped without error, so a malformed entry shortens
// the set rather than failing the load.
TextSet string_set(const Json& list) {
  TextSet out;
  if (list.is_array()) {
    for (const Json& item : list) {
      if (item.is_string()) out.insert(item.get<std::string>());
    }
  }
  return out;
}

std::vector<std::string> string_list(const Json& list) {
  std::vector<std::string> out;
  if (list.is_array()) {
    for (const Json& item : list) {
      if (item.is_string()) out.push_back(item.get<std::string>());
    }
  }
  return out;
}

// The JSON is parsed without exceptions; invalid text gives a non-object and an empty Table whose
// patterns stay default. The second argument of compile is the caseless flag, as the secret
// shapes' "caseless" key shows.
Table load_table() {
  Table t;
  const Json j = Json::parse(kBriefWordsJson, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return t;
  t.acks = string_set(j.value("acknowledgements", Json::array()));
  t.slash = string_set(j.value("slashCommands", Json::array()));
  t.stop_words = string_set(j.value("stopWords", Json::array()));
  t.abbreviations = string_list(j.value("abbreviations", Json::array()));
  t.scratch = string_list(j.value("scratchPaths", Json::array()));
  t.result_sources = string_set(j.value("resultSources", Json::object()).value("ids", Json::array()));
  // Anchored at the start and followed by any run of blanks and punctuation, so lookingAt in
  // is_small_talk consumes a greeting together with its trailing marks.
  t.greeting = compile("^(?:" + alternatives(j.value("greetings", Json::array())) + ")" + std::string(kWordAfter) +
                           "[\\s!,.:;\\u2014\\-\\u3001\\uff0c\\u3002\\uff01]*",
                       true);
  t.announcement = compile(language_opening(j.value("announcements", Json::object())), true);
  t.assistant_voice = compile(language_opening(j.value("assistantVoice", Json::object())), true);
  const Json talk = j.value("smallTalk", Json::object());
  t.folder = compile(whole_words(alternatives(talk.value("folder", Json::array()))), true);
  t.looking = compile(whole_words(alternatives(talk.value("looking", Json::array()))), true);
  t.acting = compile(whole_words(alternatives(talk.value("acting", Json::array()))), true);
  t.rule = compile(words_and_phrases(j.value("rules", Json::object())), true);
  t.failure = compile(words_and_phrases(j.value("failures", Json::object())), true);
  t.fix = compile(whole_words(alternatives(j.value("fixReports", Json::array()))), true);
  t.answer = compile(alternatives(j.value("answerNotices", Json::array())), true);
  t.paste = compile(whole_words(alternatives(j.value("pasteLeadIns", Json::array()))), true);
  t.code = compile(alternatives(j.value("codeShapes", Json::array())), false);
  t.done_line = compile(j.value("doneLine", std::string()), true);
  t.emphasis = compile(j.value("emphasis", std::string()), false);
  t.list_marker = compile(j.value("listMarker", std::string()), false);
  t.env_reference = compile(alternatives(j.value("envReferences", Json::array())), false);
  t.limit_approach = compile(whole_words(alternatives(j.value("limitApproach", Json::array()))), true);
  t.condition = compile(whole_words(alternatives(j.value("ruleConditions", Json::array()))), true);
  const Json q = j.value("questionOpenings", Json::object());
  // Three alternatives: whole-word openings only at the start, phrases anywhere, and endings only
  // when nothing but blanks, full stops or exclamation marks follow them.
  t.question = compile("^" + whole_words(alternatives(q.value("wholeWords", Json::array()))) + "|(?:" +
                           alternatives(q.value("anywhere", Json::array())) + ")|(?:" +
                           alternatives(q.value("endings", Json::array())) + ")[\\s\\u3002.!]*$",
                       true);
  t.not_rule = compile(whole_words(alternatives(j.value("notRules", Json::array()))), true);
  t.pasted_label = compile(j.value("pastedLabels", std::string()), false);
  t.provisional = compile(whole_words(alternatives(j.value("provisionalRules", Json::array()))), true);
  t.go_ahead = compile(whole_words(alternatives(j.value("goAheadRequests", Json::array()))), true);
  for (const Json& place : j.value("folderPlaces", Json::array())) {
    if (place.is_string()) t.folder_places.push_back(compile(place.get<std::string>(), true));
  }
  const Json keys = j.value("secretKeyWords", Json::object());
  // key_words takes all three rows in order; label_words takes the "text" and "label" rows but not
  // "shape".
  for (const char* row : {"text", "shape", "label"}) {
    for (const std::string& w : string_list(keys.value(row, Json::array()))) {
      t.key_words.push_back(w);
      if (std::string_view(row) != "shape") t.label_words.push_back(w);
    }
  }
  // The assigned-secret shape names the "text" and "shape" rows.
  std::string shape_words;
  // Every regex metacharacter in a key word is escaped, so the word matches literally once spliced
  // into a secret pattern.
  for (const char* row : {"text", "shape"}) {
    for (const std::string& w : string_list(keys.value(row, Json::array()))) {
      if (!shape_words.empty()) shape_words += '|';
      for (char c : w) {
        if (std::string_view(".*+?^${}()|[]\\").find(c) != std::string_view::npos) shape_words += '\\';
        shape_words += c;
      }
    }
  }
  for (const Json& s : j.value("secretShapes", Json::array())) {
    if (!s.is_object()) continue;
    SecretShape shape;
    shape.label = s.value("label", std::string());
    std::string pattern = s.value("pattern", std::string());
    // Only the first "{secretKeyWords}" placeholder in a pattern is replaced.
    if (const auto at = pattern.find("{secretKeyWords}"); at != std::string::npos) {
      pattern.replace(at, std::string_view("{secretKeyWords}").size(), shape_words);
    }
    shape.rx = compile(pattern, s.value("caseless", false));
    // Kept apart from `templ` because an empty template is a real choice (the match is removed
    // outright) and differs from having none (the "[REDACTED:label]" mark).
    shape.has_template = s.contains("template");
    shape.templ = s.value("template", std::string());
    shape.keeps_env = s.value("keepsEnvReference", false);
    t.secrets.push_back(std::move(shape));
  }
  return t;
}

// A function-local static, so the table is built on first call and, by the language's rule for
// such statics, once even under concurrent first calls.
const Table& table() {
  static const Table t = load_table();
  return t;
}

// Code points in these ranges count as two columns; text_width and has_wide rely on it.
bool is_wide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool has_wide(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (is_wide(next_scalar(text, i))) return true;
  }
  return false;
}

// Any non-ASCII scalar counts as a letter, so an abbreviation right after an accented letter is
// read as the end of a longer word.
bool is_letter_or_digit(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c >= 0x80;
}

// Typographic apostrophes read as the straight one the word lists use.
std::string straight_apostrophes(std::string_view text) {
  // U+2019 takes three bytes in UTF-8, hence the three-byte replace; the loop repeats until none
  // is left.
  std::string out(text);
  for (std::size_t at; (at = out.find("\u2019")) != std::string::npos;) out.replace(at, 3, "'");
  return out;
}

// The text trimmed, without the marks that end an acknowledgement, lower-cased.
std::string ack_form(std::string_view text) {
  // Peels one closing mark per pass until none remains, so "ok!!." becomes "ok"; the full-width
  // marks take three bytes in UTF-8, hence the cut of three.
  std::string t(trim_ws(text));
  for (;;) {
    const std::string_view v = trim_ws(t);
    if (v.ends_with(".") || v.ends_with("!")) {
      t = std::string(v.substr(0, v.size() - 1));
    } else if (v.ends_with("\u3002") || v.ends_with("\uff01")) {
      t = std::string(v.substr(0, v.size() - 3));
    } else {
      t = std::string(v);
      break;
    }
  }
  return to_lower(t);
}

// A backtick or tilde fence both count, with or without an info string after it; own_lines toggles
// its in-fence state at each one.
bool is_fence(std::string_view line) {
  const std::string_view t = trim_ws(line);
  return t.starts_with("```") || t.starts_with("~~~");
}

// A line that introduces text pasted from elsewhere ("The reviewer's report:").
bool is_paste_lead_in(std::string_view line) {
  // Emphasis marks are removed first so they cannot hide the closing colon; the line must also
  // contain a lead-in phrase as whole words.
  const std::string t = squash_space(remove_all(table().emphasis, line));
  return t.ends_with(":") && search(table().paste, t);
}

// The lines of a user's text that the user wrote: no code fence, no quoted
// line, and no text pasted after a lead-in, except a short last paragraph
// that follows the pasted ones.
std::vector<std::string_view> own_lines(std::string_view text) {
  // Fence lines, fenced lines and quoted lines become empty entries rather than being dropped. The
  // first lead-in stops the scan, and everything after it counts as pasted.
  std::vector<std::string_view> out;
  const std::vector<std::string_view> lines = split_lines(text);
  bool in_fence = false;
  std::size_t pasted_from = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (is_fence(lines[i])) {
      in_fence = !in_fence;
      out.emplace_back();
      continue;
    }
    if (in_fence) {
      out.emplace_back();
      continue;
    }
    if (trim_ws(lines[i]).starts_with(">")) {
      out.emplace_back();
      continue;
    }
    if (is_paste_lead_in(lines[i])) {
      pasted_from = i + 1;
      break;
    }
    out.push_back(lines[i]);
  }
  // No lead-in found (pasted_from left at lines.size()), or one on the last line: the own lines
  // stand as collected.
  if (pasted_from >= lines.size()) return out;
  // The pasted part's paragraphs; the last one is the user's again when at
  // least one other stands between it and the lead-in and it is short.
  std::vector<std::pair<std::size_t, std::size_t>> paragraphs;
  // Each paragraph is a run of non-blank lines kept as [begin, end); setting i to end lets ++i
  // step past the blank line that closed it.
  for (std::size_t i = pasted_from; i < lines.size(); ++i) {
    if (blank(lines[i])) continue;
    std::size_t end = i;
    while (end < lines.size() && !blank(lines[end])) ++end;
    paragraphs.emplace_back(i, end);
    i = end;
  }
  // With a lead-in followed by two paragraphs, a last one of 120 characters comes back after an
  // empty separator entry, while one of 301 does not; a lone pasted paragraph is never kept.
  if (paragraphs.size() >= 2) {
    const auto [from, to] = paragraphs.back();
    std::size_t chars = 0;
    for (std::size_t i = from; i < to; ++i) chars += count_chars(lines[i]);
    if (chars <= 300) {
      out.emplace_back();
      for (std::size_t i = from; i < to; ++i) out.push_back(lines[i]);
    }
  }
  return out;
}

// True when the lower-cased piece ends with a listed abbreviation that starts the piece or follows
// a scalar that is not a letter or digit; `back` walks over UTF-8 continuation bytes to that
// scalar's lead byte. With "etc." listed, "apples, etc." matches and "fetc." does not.
bool ends_with_abbreviation(std::string_view piece) {
  const std::string lower = ascii_lower(piece);
  for (const std::string& abbr : table().abbreviations) {
    if (!std::string_view(lower).ends_with(abbr)) continue;
    const std::size_t at = lower.size() - abbr.size();
    if (at == 0) return true;
    std::size_t back = at - 1;
    while (back > 0 && (static_cast<unsigned char>(lower[back]) & 0xC0) == 0x80) --back;
    std::size_t p = back;
    if (!is_letter_or_digit(next_scalar(lower, p))) return true;
  }
  return false;
}

// The sentences of one line: after ".", "!" or "?" before white space or the
// line's end (not after an abbreviation), and after "。", "！" or "？".
std::vector<std::string> line_sentences(std::string_view line) {
  // ".", "!" and "?" cut only before white space or the line's end, so "3.14" and "file.txt" stay
  // whole, and a full stop after an abbreviation does not cut; the full-width marks cut at once.
  // Each mark stays with its own sentence, and text after the last mark becomes a final sentence.
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < line.size();) {
    const std::size_t at = i;
    const char32_t c = next_scalar(line, i);
    bool cut = c == U'\u3002' || c == U'\uff01' || c == U'\uff1f';
    if (c == '.' || c == '!' || c == '?') {
      std::size_t p = i;
      cut = i == line.size() || is_white_space(next_scalar(line, p));
      if (cut && c == '.' && ends_with_abbreviation(line.substr(start, i - start))) cut = false;
    }
    (void)at;
    if (!cut) continue;
    out.emplace_back(trim_ws(line.substr(start, i - start)));
    start = i;
  }
  if (start < line.size()) out.emplace_back(trim_ws(line.substr(start)));
  return out;
}

// A sentence as the rule test reads it: list marks and emphasis gone, blanks
// squashed.
std::string plain_sentence(std::string_view sentence) {
  // List markers are removed before emphasis, then blanks are squashed.
  return squash_space(remove_all(table().emphasis, remove_all(table().list_marker, sentence)));
}

// Removes one closing mark at most; "?" is not among them, as questions are filtered out before
// this is used.
std::string without_final_mark(std::string s) {
  for (std::string_view mark : {".", "!", "\u3002", "\uff01"}) {
    if (s.ends_with(mark)) return s.substr(0, s.size() - mark.size());
  }
  return s;
}

// Counts n Unicode scalars, not bytes, so a multi-byte character is never split.
std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < text.size(); ++k) next_scalar(text, i);
  return std::string(text.substr(0, i));
}

// Only ASCII letters and digits build words, so text in other scripts yields an empty set. Words
// longer than three letters lose a final "s" ("tests" to "test", "bus" kept); then one-letter
// words, all-digit words and stop words are dropped.
TextSet word_set(std::string_view text) {
  TextSet out;
  const std::string lower = ascii_lower(text);
  std::string piece;
  const auto flush = [&] {
    if (piece.size() > 3 && piece.back() == 's') piece.pop_back();
    const bool digits = std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (piece.size() > 1 && !digits && !table().stop_words.contains(piece)) out.insert(piece);
    piece.clear();
  };
  for (char c : lower) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      piece += c;
    } else {
      flush();
    }
  }
  flush();
  return out;
}

}  // namespace

// Splits on '\n' only and strips one trailing '\r'; n newlines give n+1 lines, so empty text gives
// one empty line and a trailing newline gives an empty last line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n') {
      std::string_view line = text.substr(start, i - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      out.push_back(line);
      start = i + 1;
    }
  }
  return out;
}

// Trims, then turns each run of white space (non-ASCII blanks included) into one ASCII space.
std::string squash_space(std::string_view text) {
  std::string out;
  bool space = false;
  const std::string_view t = trim_ws(text);
  for (std::size_t i = 0; i < t.size();) {
    const std::size_t at = i;
    const char32_t c = next_scalar(t, i);
    if (is_white_space(c)) {
      space = true;
      continue;
    }
    if (space) out += ' ';
    space = false;
    out.append(t.substr(at, i - at));
  }
  return out;
}

// Two ASCII letters and one wide scalar give 4.
std::size_t text_width(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < text.size();) width += is_wide(next_scalar(text, i)) ? 2 : 1;
  return width;
}

// After ack_form, anything under three characters counts, so "ok", "k" and an empty text all do;
// longer forms must match an acknowledgement exactly.
bool is_acknowledgement(std::string_view text) {
  const std::string form = ack_form(text);
  return count_chars(form) < 3 || table().acks.contains(form);
}

// The name is ASCII letters, digits, '-' and '_'. A bare "/name" always counts; with arguments
// only when a white space follows and the name is a listed command. "/usr/bin" fails because '/'
// follows "usr", and "/" alone or "/ x" fail on an empty name.
bool is_slash_command(std::string_view text) {
  const std::string_view t = trim_ws(text);
  if (!t.starts_with("/") || t.size() < 2) return false;
  std::size_t end = 1;
  while (end < t.size() && ((t[end] >= 'a' && t[end] <= 'z') || (t[end] >= 'A' && t[end] <= 'Z') ||
                            (t[end] >= '0' && t[end] <= '9') || t[end] == '-' || t[end] == '_')) {
    ++end;
  }
  if (end == 1) return false;
  const std::string name = ascii_lower(t.substr(1, end - 1));
  if (end == t.size()) return true;  // "/anything" alone
  std::size_t p = end;
  return is_white_space(next_scalar(t, p)) && table().slash.contains(name);
}

// A leading greeting is stripped first; nothing left means small talk, more than 120 characters
// means not, and otherwise the rest must name a folder and looking without any acting word.
bool is_small_talk(std::string_view text) {
  const UnicodeString trimmed = UnicodeString::fromUTF8(trim_ws(text));
  std::string rest = std::string(trim_ws(text));
  if (auto m = matcher(table().greeting, trimmed)) {
    UErrorCode status = U_ZERO_ERROR;
    if (m->lookingAt(status) && U_SUCCESS(status)) {
      const int32_t end = m->end(status);
      rest = to_utf8(trimmed.tempSubString(end));
    }
  }
  const std::string_view t = trim_ws(rest);
  if (t.empty()) return true;
  if (count_chars(t) > 120) return false;
  return search(table().folder, t) && search(table().looking, t) && !search(table().acting, t);
}

// Empty text is small talk and so never substantial.
bool is_substantial(std::string_view text) {
  if (is_small_talk(text)) return false;
  const std::string t = squash_space(text);
  // A sum or a number ("1+1", "42").
  if (std::all_of(t.begin(), t.end(), [](char c) { return std::string_view("0123456789 +-*/=().,^%x?").find(c) != std::string_view::npos; })) {
    return false;
  }
  // Text with a wide scalar needs four characters; other text needs a space, so a single word is
  // never substantial.
  if (has_wide(t)) return count_chars(t) >= 4;
  return t.find(' ') != std::string::npos;
}

// The phrases are the readers' own (limitPhrases.json, read by the page too).
// Counted in UTF-16 units, as the page counts a text's length.
bool is_limit_notice(std::string_view text) {
  // Needs fewer than 300 UTF-16 units and a limit phrase in the lower-cased text.
  return utf16_units(text, 300) < 300 && has_limit_phrase(to_lower(text));
}

bool is_notice_text(std::string_view text) {
  // Compiled once; with no pattern list, "(?!)" never matches, so is_notice_text is then always
  // false.
  static const Rx forms = [] {
    const Json j = Json::parse(kLimitPhrasesJson, nullptr, /*allow_exceptions=*/false);
    std::string alt;
    if (j.is_object()) alt = alternatives(j.value("noticeForms", Json::object()).value("patterns", Json::array()));
    return compile(alt.empty() ? std::string("(?!)") : alt, true);
  }();
  return is_limit_notice(text) && search(forms, trim_ws(text));
}

bool is_notice_event(const SessionEvent& e) {
  // The catalogue's notice, the program's own message that names a limit,
  // short as a notice is.
  if (zelto::is_limit_notice(e)) return utf16_units(e.text, 300) < 300;
  // Reached only when the catalogue does not mark the event: then only an assistant message whose
  // text is a short notice in the program's forms counts.
  return e.kind == EventKind::Assistant && is_notice_text(e.text);
}

bool is_assistant_voice(std::string_view text) { return search(table().assistant_voice, straight_apostrophes(trim_ws(text))); }

const std::vector<std::string>& secret_key_words() { return table().key_words; }
const std::vector<std::string>& secret_label_words() { return table().label_words; }

bool reports_fix(std::string_view text) { return search(table().fix, text); }

bool is_answer_notice(std::string_view text) { return search(table().answer, trim_ws(text)); }

bool is_announcement(std::string_view text) {
  const std::string_view t = trim_ws(text);
  // Only texts under 200 characters can be announcements.
  return count_chars(t) < 200 && search(table().announcement, straight_apostrophes(t));
}

bool speaks_of_approaching_limit(std::string_view text) {
  return search(table().limit_approach, straight_apostrophes(text));
}

bool is_env_reference(std::string_view value) { return search(table().env_reference, value); }

bool is_refutation(std::string_view text) { return search(table().failure, straight_apostrophes(text)); }

bool records_results(std::string_view source) { return table().result_sources.contains(std::string(source)); }

bool is_scratch_path(std::string_view path) {
  // Backslashes become slashes and the path is lower-cased, so a Windows path matches the listed
  // entries; an entry may sit anywhere in the path.
  std::string p(path);
  std::replace(p.begin(), p.end(), '\\', '/');
  p = ascii_lower(p);
  return std::any_of(table().scratch.begin(), table().scratch.end(),
                     [&](const std::string& s) { return p.find(s) != std::string::npos; });
}

namespace {

// A text the user pasted as material rather than wrote as instructions: two
// lines or more that open with a label ("Target Outcome:", "Verify:"). Its
// listed and labelled lines are no rules.
TextSet pasted_lines(std::string_view text) {
  // Fewer than two labelled lines gives an empty set. Otherwise labelled lines and bullet or
  // numbered items ("1.", "2)") are returned verbatim, and own_rule_sentences skips only lines
  // identical to one of them.
  TextSet out;
  const std::vector<std::string_view> lines = split_lines(text);
  std::size_t labelled = 0;
  for (std::string_view l : lines) labelled += search(table().pasted_label, l) ? 1 : 0;
  if (labelled < 2) return out;
  static const Rx item = compile("^\\s*(?:[-*\\u2022]|[0-9]+[.)])\\s+", false);
  for (std::string_view l : lines) {
    if (search(table().pasted_label, l) || search(item, l)) out.emplace(l);
  }
  return out;
}

// A sentence that says how to work: a rule word, or a condition set on the
// assistant; never a question or a belief.
bool says_how_to_work(std::string_view s) {
  // A question or belief pattern vetoes the sentence before rule words or conditions are checked.
  const std::string t = straight_apostrophes(s);
  if (search(table().question, trim_ws(t)) || search(table().not_rule, t)) return false;
  return search(table().rule, t) || search(table().condition, t);
}

// The rule sentences of one text, in order.
// The clauses of a sentence too long to be one rule: at ",", ";" and dashes.
std::vector<std::string> clauses_of(const std::string& s) {
  // Cuts at a comma or semicolon followed by blanks, or at a dash with blanks on both sides, so
  // hyphenated words stay whole: "a, b; c - d" gives four clauses; empty clauses are dropped.
  static const Rx cut = compile("[,;]\\s+|\\s+[\\u2014\\u2013-]\\s+", false);
  std::vector<std::string> out;
  const UnicodeString in = UnicodeString::fromUTF8(s);
  auto m = matcher(cut, in);
  int32_t from = 0;
  UErrorCode status = U_ZERO_ERROR;
  while (m && m->find(status) && U_SUCCESS(status)) {
    out.push_back(std::string(trim_ws(to_utf8(in.tempSubString(from, m->start(status) - from)))));
    from = m->end(status);
  }
  out.push_back(std::string(trim_ws(to_utf8(in.tempSubString(from)))));
  std::erase_if(out, [](const std::string& c) { return c.empty(); });
  return out;
}

std::vector<std::string> own_rule_sentences(std::string_view text) {
  // A text in the assistant's voice yields no rules at all.
  std::vector<std::string> kept;
  if (is_assistant_voice(text)) return kept;
  const TextSet pasted = pasted_lines(text);
  for (std::string_view line : own_lines(text)) {
    if (pasted.contains(std::string(line))) continue;
    // A sentence too long for a rule may still hold a condition in one of its clauses.
    std::vector<std::string> pieces;
    for (const std::string& raw : line_sentences(line)) {
      std::string whole = plain_sentence(raw);
      if (text_width(whole) > 260) {
        for (std::string& c : clauses_of(whole)) pieces.push_back(std::move(c));
      } else {
        pieces.push_back(std::move(whole));
      }
    }
    for (const std::string& s : pieces) {
      // A lead-in introduces a list; a question asks; neither is a rule.
      if (s.ends_with(":") || s.ends_with("?") || s.ends_with("\uff1f")) continue;
      // Twelve columns at least; a sentence in a script written without
      // blanks says as much in four characters ("只用标准库").
      const std::size_t width = text_width(s);
      // "Use tabs" (8 columns) is too short; "Use tabs only." (14) passes on to the rule test. A
      // clause still over 260 columns is dropped, and text with a wide scalar needs four
      // characters instead of twelve columns.
      if (width > 260 || (has_wide(s) ? count_chars(s) < 4 : width < 12)) continue;
      if (search(table().code, s)) continue;
      if (!says_how_to_work(s)) continue;
      // A complaint that something still fails is no instruction.
      if (is_refutation(s)) continue;
      kept.push_back(without_final_mark(s));
    }
  }
  return kept;
}

// The folders a text names ("tools/", "the scripts folder"), each as
// "name/", lower-cased.
std::set<std::string> folders_named(std::string_view text) {
  // Takes group 1 of every folder pattern, drops a leading "./" and ends it with "/", so "./Tools"
  // and "tools/" both become "tools/".
  std::set<std::string> out;
  const UnicodeString in = UnicodeString::fromUTF8(text);
  for (const Rx& rx : table().folder_places) {
    auto m = matcher(rx, in);
    if (!m) continue;
    UErrorCode status = U_ZERO_ERROR;
    while (m->find(status) && U_SUCCESS(status)) {
      std::string f = to_utf8(m->group(1, status));
      if (U_FAILURE(status)) break;
      if (f.starts_with("./")) f.erase(0, 2);
      f = ascii_lower(f);
      if (!f.ends_with('/')) f += '/';
      out.insert(std::move(f));
    }
  }
  return out;
}

// A rule that names where things go, and a later request that names only
// other folders: the request moved them.
bool folder_rule_changed(std::string_view rule, std::string_view last) {
  // Only a rule that names a folder and a request that names at least one, none of them shared:
  // rule "tools/" with request "scripts/" changes, while a request naming both folders does not.
  const std::set<std::string> ruled = folders_named(rule);
  if (ruled.empty()) return false;
  const std::set<std::string> asked = folders_named(last);
  return !asked.empty() && std::none_of(asked.begin(), asked.end(), [&](const std::string& f) { return ruled.contains(f); });
}

}  // namespace

bool is_question(std::string_view sentence) {
  return search(table().question, trim_ws(straight_apostrophes(sentence)));
}

// Rules come in text order. The folder check skips the last text itself, so a rule written in the
// final request always stands against it; duplicates are judged by their first 80 characters
// lower-cased, and the first one is kept.
std::vector<std::string> extract_rules(const std::vector<std::string_view>& texts) {
  std::vector<std::string> kept;
  TextSet seen;
  for (std::size_t at = 0; at < texts.size(); ++at) {
    for (std::string& rule : own_rule_sentences(texts[at])) {
      // A restraint for the time being ("Don't write any code yet") no
      // longer binds once a later request asks for the work.
      if (search(table().provisional, straight_apostrophes(rule)) &&
          std::any_of(texts.begin() + static_cast<std::ptrdiff_t>(at) + 1, texts.end(),
                      [](std::string_view t) { return search(table().go_ahead, straight_apostrophes(t)); })) {
        continue;
      }
      // A folder rule the last request changes ("Keep the scripts in tools/",
      // then "put the new script in scripts/") gives way to the request.
      if (at + 1 < texts.size() && folder_rule_changed(rule, texts.back())) continue;
      if (!seen.insert(ascii_lower(first_chars(rule, 80))).second) continue;
      kept.push_back(std::move(rule));
    }
  }
  return kept;
}

// A line counts when it is under 220 characters and matches the done-line pattern; its bullet is
// removed and blanks squashed, and an exact repeat in any text is dropped. Code fences are not
// checked here.
std::vector<std::string> done_lines(const std::vector<std::string_view>& texts) {
  std::vector<std::string> out;
  TextSet seen;
  static const Rx bullet = compile("^\\s*[-*\\u2022]\\s*", false);
  for (std::string_view text : texts) {
    for (std::string_view line : split_lines(text)) {
      if (count_chars(trim_ws(line)) >= 220 || !search(table().done_line, line)) continue;
      std::string s = squash_space(remove_all(bullet, line));
      if (seen.insert(s).second) out.push_back(std::move(s));
    }
  }
  return out;
}

// At least 60 percent of the smaller set must be shared, and two words unless that set has one.
// With sets of 5 and 4 words, 3 shared gives 30 against 24 and passes; 2 shared gives 20 and
// fails.
bool is_similar(std::string_view a, std::string_view b) {
  const auto A = word_set(a);
  const auto B = word_set(b);
  const std::size_t m = std::min(A.size(), B.size());
  if (m == 0) return false;
  std::size_t shared = 0;
  for (const auto& w : A) shared += B.contains(w) ? 1 : 0;
  return shared * 10 >= m * 6 && (shared >= 2 || m == 1);
}

// Shapes run in table order, each on the text left by the earlier ones, so a later shape sees
// their "[REDACTED:…]" marks. Text between matches is copied unchanged, and count grows by one per
// replaced match.
Redaction redact_secrets(std::string_view text) {
  Redaction r;
  UnicodeString current = UnicodeString::fromUTF8(text);
  for (const SecretShape& shape : table().secrets) {
    auto m = matcher(shape.rx, current);
    if (!m) continue;
    UnicodeString out;
    int32_t copied = 0;
    UErrorCode status = U_ZERO_ERROR;
    bool changed = false;
    while (m->find(status) && U_SUCCESS(status)) {
      const int32_t start = m->start(status);
      const int32_t end = m->end(status);
      const UnicodeString whole = m->group(status);
      // A group the pattern lacks or that did not take part (start is -1) becomes an empty string.
      const UnicodeString g1 = m->groupCount() >= 1 && m->start(1, status) >= 0 ? m->group(1, status) : UnicodeString();
      const UnicodeString g2 = m->groupCount() >= 2 && m->start(2, status) >= 0 ? m->group(2, status) : UnicodeString();
      if (U_FAILURE(status)) break;
      // The match without as many leading units as group 1 has is checked for an environment
      // reference; on a hit `copied` does not move, so the match is copied through with the text
      // after it.
      if (shape.keeps_env && search(table().env_reference, whole.tempSubString(g1.length()))) continue;
      out.append(current, copied, start - copied);
      if (!shape.has_template) {
        out.append(UnicodeString::fromUTF8("[REDACTED:" + shape.label + "]"));
      } else {
        const std::string& t = shape.templ;
        for (std::size_t i = 0; i < t.size(); ++i) {
          // "$1" and "$2" insert the groups; every other template byte is appended as one UTF-16
          // unit, so only ASCII templates come through as written.
          if (t[i] == '$' && i + 1 < t.size() && t[i + 1] >= '1' && t[i + 1] <= '2') {
            out.append(t[i + 1] == '1' ? g1 : g2);
            ++i;
          } else {
            out.append(static_cast<char16_t>(static_cast<unsigned char>(t[i])));
          }
        }
      }
      copied = end;
      changed = true;
      ++r.count;
    }
    // A failure on any shape replaces the whole result with kUncheckable and adds one to the
    // count.
    if (U_FAILURE(status)) {
      // The search gave up on this text: hide all of it rather than let a
      // secret through.
      r.text = std::string(kUncheckable);
      ++r.count;
      return r;
    }
    // The text is rebuilt only when a match was replaced, so the next shape searches the updated
    // text.
    if (changed) {
      out.append(current, copied, current.length() - copied);
      current = out;
    }
  }
  r.text = to_utf8(current);
  return r;
}

Redaction redact_secrets_by_line(std::string_view text) {
  // Falls back to line by line only when the whole text was given up on and the input was not
  // itself the marker; then each line is redacted alone, so only lines the search gives up on are
  // hidden. Lines are rejoined with '\n', counts summed, and a piece after a final newline is
  // still processed.
  Redaction whole = redact_secrets(text);
  if (whole.text != kUncheckable || text == kUncheckable) return whole;
  Redaction r;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t nl = text.find('\n', start);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    Redaction line = redact_secrets(text.substr(start, end - start));
    r.text += line.text;
    r.count += line.count;
    if (nl == std::string_view::npos) break;
    r.text += '\n';
    start = nl + 1;
  }
  return r;
}

}  // namespace zelto::brief_words
