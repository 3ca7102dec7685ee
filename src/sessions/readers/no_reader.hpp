// The one sentence for a source id that no reader reads. The id may come
// from outside (a session id, an argument), so it is shown bounded.
#pragma once

#include <tl/expected.hpp>

#include <string>
#include <string_view>

#include "util/text.hpp"

namespace zelto {

// The characters of the id the sentence shows (then "…").
inline constexpr std::size_t kNoReaderIdChars = 80;

// "Zelto has no reader for the source "…"." with the id as a one-line field:
// valid UTF-8 (invalid bytes read as U+FFFD), trimmed, cut to
// kNoReaderIdChars characters. The id is not escaped here: the sentence goes
// to the page as the "error" text of a JSON answer, whose writer escapes its
// quotes, backslashes and control characters once; escaping here would show
// them escaped twice.
inline tl::unexpected<std::string> no_reader_for(std::string_view source) {
  return tl::make_unexpected("Zelto has no reader for the source \"" +
                             cut_chars(lossy_utf8(source), kNoReaderIdChars) + "\".");
}

}  // namespace zelto
