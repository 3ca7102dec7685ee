// Whole-document JSON reading for the session files that hold one JSON
// value, and the strict reading of the small side files beside them.
#pragma once

#include <simdjson.h>

#include <optional>
#include <string>
#include <string_view>

#include "sessions/readers/dom_read.hpp"
#include "sessions/readers/file_text.hpp"

namespace zelto {

// Calls f(root) with the document the text holds, or f(std::nullopt) when
// the text is not JSON (or nests deeper than the parser allows). Invalid
// UTF-8 and an unpaired surrogate escape read as U+FFFD; a number beyond 64
// bits reads as a float.
template <class F>
void with_json_document(std::string_view text, F&& f) {
  const simdjson::padded_string padded = padded_text(text);
  simdjson::dom::parser parser;
  bool parsed = false;
  dom_read::parse_line(parser, std::string_view(padded.data(), padded.size()),
                       [&](const simdjson::dom::element& root) {
                         parsed = true;
                         f(std::optional<simdjson::dom::element>(root));
                       });
  if (!parsed) f(std::optional<simdjson::dom::element>());
}

// The array or object an element holds, by value, so that a range-for over
// it does not outlive a temporary. The element must hold that kind.
inline simdjson::dom::array array_of(const simdjson::dom::element& e) {
  return e.get_array().value_unsafe();
}
inline simdjson::dom::object object_of(const simdjson::dom::element& e) {
  return e.get_object().value_unsafe();
}

// The whole regular file when it can be read and is valid UTF-8; nothing
// otherwise.
std::optional<std::string> read_strict_text(const std::string& path);

}  // namespace zelto
