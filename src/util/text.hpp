// Text helpers: lossy UTF-8, Unicode white space, scalar counting, cutting
// and lower-casing. All functions are pure and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelto {

// The bytes as UTF-8, every invalid sequence replaced by U+FFFD (one
// replacement per maximal invalid subpart, as WHATWG decoders do).
std::string lossy_utf8(std::string_view bytes);

// True when the bytes are valid UTF-8.
bool valid_utf8(std::string_view bytes);

// Decodes the scalar value at `i` of valid UTF-8 text and moves `i` past it.
// Invalid bytes decode as U+FFFD one byte at a time.
char32_t next_scalar(std::string_view text, std::size_t& i);

// Appends the UTF-8 form of a scalar value.
void append_utf8(std::string& out, char32_t c);

// The Unicode White_Space property.
bool is_white_space(char32_t c);

// The text without Unicode white space at either end.
std::string_view trim_ws(std::string_view text);

// Whether the text is empty or only Unicode white space.
inline bool blank(std::string_view text) { return trim_ws(text).empty(); }

// Number of Unicode scalar values in UTF-8 text.
std::size_t count_chars(std::string_view text);

// The text's length in UTF-16 code units, as the page counts a string's
// length (a scalar past U+FFFF takes two); the count stops once it reaches
// `most`, so a long text is not read to its end to learn it is long.
std::size_t utf16_units(std::string_view text, std::size_t most = SIZE_MAX);

// Trims the text; when more than `n` scalar values remain, keeps the first
// `n` and appends "…". An all-blank text gives the empty text. `text` must be
// valid UTF-8 (every text of the program is decoded so first).
std::string cut_chars(std::string_view text, std::size_t n);

// A value from outside (an argument, a name) as an error sentence may echo
// it: made valid UTF-8 and, when longer than kEchoChars scalar values, cut
// there with "…" appended. White space is kept, so the echo shows the value
// as it came.
inline constexpr std::size_t kEchoChars = 120;
std::string echo_cut(std::string_view value);

// Full Unicode lower-casing of UTF-8 text.
std::string to_lower(std::string_view text);

// Lower-cases ASCII letters only.
std::string ascii_lower(std::string_view text);

// Case-insensitive comparison of ASCII letters; other bytes compare as they are.
bool ascii_iequals(std::string_view a, std::string_view b);

}  // namespace zelto
