// Reading JSON tokens from their raw text, for the On-Demand readers, which
// see a value's token before (or instead of) simdjson unescaping it: the
// number grammar, and a string's text unescaped only as far as a reader
// keeps it, so that a long string is never copied or scanned whole.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zelto {

// JSON's white space (what may follow a token in its raw text).
inline bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether `t` is a JSON number: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool json_number(std::string_view t);

// Whether cutting `text` (valid UTF-8) to `cap` characters with cut_chars
// gives the same as cutting any longer text that begins with it.
bool holds_cut(std::string_view text, std::size_t cap);

// A string's text as far as it is kept: once `text` cuts to `cap`
// characters as the whole text would, nothing more is appended.
struct StringPrefix {
  std::string text;
  std::size_t cap;
  std::size_t check = cap + 1;  // the size at which to look at the cut again
  bool enough = false;          // the cut holds: nothing more is appended
  explicit StringPrefix(std::size_t c) : cap(c) {}
};

// Appends the text of a JSON string token (quotes included, as On-Demand
// shows it; white space after it is allowed) to `prefix`, and stops once
// the cut holds: a long string is unescaped only as far as it is kept.
// False when the token is not a valid JSON string. `prefix` may already
// hold text (the parts of one text are joined): the size at which the cut
// is looked at again is kept with it, so that many short pieces cost what
// one long one does.
bool append_string_prefix(std::string_view token, StringPrefix& prefix);

// The start of a JSON object cut off anywhere (a line too long to read
// whole), made whole: cut back to the last point where it can end, a string
// value cut inside ended there (without a half escape or a half character),
// and the arrays and objects still open closed. Nothing when `head` does not
// begin with an object. One pass over `head`; the text keeps its nesting.
std::optional<std::string> closed_json_prefix(std::string_view head);

}  // namespace zelto
