// Feeding a lines reader arbitrary bytes: once whole and once cut at a place
// the input chooses; both reads must give the same session.
#pragma once

#include <simdjson.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sessions/readers/readers.hpp"

namespace zelto::fuzz {

template <class Reader>
void feed_whole_and_in_two(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return;
  // The first two bytes choose the cut; the rest is the transcript.
  const std::size_t cut_at = (static_cast<std::size_t>(data[0]) << 8 | data[1]) % (size - 1);
  const std::string_view text(reinterpret_cast<const char*>(data) + 2, size - 2);
  const simdjson::padded_string padded(text);
  const std::string_view all(padded.data(), padded.size());

  Reader whole;
  whole.feed(all, true);
  const Json expect = parsed_session_json(whole.take_result());

  Reader pieces;
  const std::size_t used = pieces.feed(all.substr(0, cut_at), false);
  auto copy = pieces.clone();  // a kept reader goes on as the original would
  copy->feed(all.substr(used), true);
  if (parsed_session_json(copy->take_result()) != expect) std::abort();
}

}  // namespace zelto::fuzz

namespace zelto::fuzz {

// The input as a text, and the byte before it that picks a variant (0 when
// the input is empty).
struct Picked {
  std::uint8_t pick = 0;
  std::string_view text;
};
inline Picked pick_and_text(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {};
  return {data[0], std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1)};
}

// What every reader's session must be: writable as JSON, its title one line
// of at most 90 characters and "…".
inline void check_session(const ParsedSession& p) {
  const std::string dumped =
      parsed_session_json(p).dump(-1, ' ', false, Json::error_handler_t::replace);
  if (dumped.empty()) std::abort();
  if (p.summary.title.size() > 91 * 4) std::abort();
}

}  // namespace zelto::fuzz
