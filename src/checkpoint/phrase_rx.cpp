/*
 * Builds and runs ICU regular expressions from JSON phrase tables. alternatives joins a list's
 * strings with '|'. language_phrases merges per-language rows: Chinese and Japanese rows match
 * anywhere, and all other rows are wrapped by whole_words. A pattern that fails to compile is held
 * empty, so matcher and search report no match instead of an error. Each search runs under a time
 * limit.
 */
#include "checkpoint/phrase_rx.hpp"

namespace zelto::phrase_rx {

namespace {

// The match engine's own limit on one search.
constexpr int32_t kSearchSteps = 2000;

}  // namespace

Rx compile_flags(const std::string& source, uint32_t flags) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError where{};
  Rx rx;
  rx.pattern.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(source), flags, where, status));
  // A pattern that does not compile leaves rx empty, and every later search on it returns false.
  if (U_FAILURE(status)) rx.pattern.reset();
  return rx;
}

Rx compile(const std::string& source, bool caseless) { return compile_flags(source, caseless ? kCaseless : 0); }

std::unique_ptr<icu::RegexMatcher> matcher(const Rx& rx, const icu::UnicodeString& text) {
  if (!rx.pattern) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> m(rx.pattern->matcher(text, status));
  if (U_FAILURE(status)) return nullptr;
  // A search that runs past this limit stops with a failing status, which search reads as no
  // match.
  m->setTimeLimit(kSearchSteps, status);
  return m;
}

bool search(const Rx& rx, const icu::UnicodeString& text) {
  auto m = matcher(rx, text);
  if (!m) return false;
  UErrorCode status = U_ZERO_ERROR;
  const bool found = m->find(status);
  return U_SUCCESS(status) && found;
}

bool search(const Rx& rx, std::string_view text) {
  // The matcher reads the text in place: it must outlive the matcher.
  const icu::UnicodeString in = icu::UnicodeString::fromUTF8(text);
  return search(rx, in);
}

std::string to_utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

std::string alternatives(const Json& list) {
  std::string out;
  if (!list.is_array()) return out;
  for (const Json& item : list) {
    if (!item.is_string()) continue;
    // A separator goes before every string but the first, so ["a", 3, "b"] gives "a|b" because
    // non-strings are skipped.
    if (!out.empty()) out += '|';
    out += item.get<std::string>();
  }
  return out;
}

std::string whole_words(const std::string& alt) {
  return std::string(kWordBefore) + "(?:" + alt + ")" + std::string(kWordAfter);
}

namespace {

std::string rows_of(const Json& map, bool without_blanks) {
  std::string out;
  if (!map.is_object()) return out;
  for (const auto& [language, row] : map.items()) {
    // Skips the "about" key and any non-array row. zh and ja rows go only into the call with
    // without_blanks set, and every other language only into the other call.
    if (language == "about" || !row.is_array() || (language == "zh" || language == "ja") != without_blanks) continue;
    const std::string alt = alternatives(row);
    if (alt.empty()) continue;
    if (!out.empty()) out += '|';
    out += alt;
  }
  return out;
}

}  // namespace

std::string language_phrases(const Json& map) {
  const std::string words = rows_of(map, false);
  const std::string anywhere = rows_of(map, true);
  std::string out = words.empty() ? std::string() : whole_words(words);
  // For example, en ["hi"] and zh ["你好"] give whole_words("hi") + "|(?:你好)".
  if (!anywhere.empty()) out += (out.empty() ? "" : "|") + std::string("(?:") + anywhere + ")";
  return out;
}

// The group makes '^' anchor every alternative, not just the first.
std::string language_opening(const Json& map) { return "^(?:" + language_phrases(map) + ")"; }

}  // namespace zelto::phrase_rx
