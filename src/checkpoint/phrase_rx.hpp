// The regular expressions both brief tables are written in: ICU patterns,
// each search bounded in steps, so that a crafted text cannot make one slow.
#pragma once

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace zelto::phrase_rx {

// A letter, digit or "_" may stand on neither side of a whole word.
inline constexpr std::string_view kWordBefore = "(?<![\\p{L}\\p{N}_])";
inline constexpr std::string_view kWordAfter = "(?![\\p{L}\\p{N}_])";
inline constexpr uint32_t kCaseless = UREGEX_CASE_INSENSITIVE;

struct Rx {
  std::unique_ptr<icu::RegexPattern> pattern;
};

// The tables are ours and tested; a pattern that does not compile matches
// nothing.
Rx compile(const std::string& source, bool caseless);
Rx compile_flags(const std::string& source, uint32_t flags);

// A matcher over `text` (which must outlive it), with the step limit set;
// null for a pattern that did not compile.
std::unique_ptr<icu::RegexMatcher> matcher(const Rx& rx, const icu::UnicodeString& text);

bool search(const Rx& rx, const icu::UnicodeString& text);
bool search(const Rx& rx, std::string_view text);

std::string to_utf8(const icu::UnicodeString& s);

// The strings of a JSON list joined as alternatives ("a|b|c").
std::string alternatives(const Json& list);

// The alternatives as whole words.
std::string whole_words(const std::string& alt);

// A phrase list by language ({"en": [...], "zh": [...]}, "about" its note):
// every language's phrases, whole words, and anywhere for Chinese and
// Japanese, which are written without blanks.
std::string language_phrases(const Json& map);
// The same at the start of a text.
std::string language_opening(const Json& map);

}  // namespace zelto::phrase_rx
