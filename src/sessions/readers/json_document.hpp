// Whole-document JSON reading for the session files that hold one JSON
// value, and the strict reading of the small side files beside them.
#pragma once

#include <simdjson.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "sessions/readers/dom_read.hpp"
#include "sessions/readers/file_text.hpp"

namespace zelto {

// A document nested deeper than the parser goes (its depth limit, 1024 by
// default) is read with the values that take it there left out: the array
// or object at level kDeepCutLevel that holds such a value stands replaced
// by the string kDeepValueText, and a reader says so with one of the notes
// below where it meets one. Every other value reads as it stands, and the
// parser's own depth guard stays in place.
inline constexpr int kDeepCutLevel = 256;
inline constexpr std::string_view kDeepValueText = "[left out: nested deeper than 1024 levels]";
inline constexpr std::string_view kDeepInputNote =
    "The input of this call is left out here: it nests deeper than 1024 levels";
inline constexpr std::string_view kDeepValueNote = "A value nested deeper than 1024 levels is left out here";

// `text` with each array or object that opens at level `at` (the outermost
// value is level 1) and nests deeper than `most` levels replaced by the JSON
// string kDeepValueText, and how many were (`cuts`); nothing when no value
// nests that deep. Two passes over the text, which never look into strings.
std::optional<std::string> cut_deep_values(std::string_view text, int most, int at, std::size_t& cuts);

// Whether `e` is, or holds within kDeepCutLevel levels, a value left out so.
bool holds_deep_cut(const simdjson::dom::element& e);

// Parses one line as dom_read::parse_line does and calls handle(element,
// cuts) for what it holds. A line that gives nothing is read again, only
// then, with the values nested deeper than the parser goes left out; `cuts`
// says how many were (0 otherwise).
template <class F>
void parse_line_cutting_deep(simdjson::dom::parser& parser, std::string_view line, F&& handle) {
  bool parsed = false;
  dom_read::parse_line(parser, line, [&](const simdjson::dom::element& e) {
    parsed = true;
    handle(e, std::size_t{0});
  });
  if (parsed) return;
  std::size_t cuts = 0;
  const auto cut = cut_deep_values(line, static_cast<int>(parser.max_depth()) - 1, kDeepCutLevel, cuts);
  if (!cut) return;
  const simdjson::padded_string again(*cut);
  dom_read::parse_line(parser, std::string_view(again.data(), again.size()),
                       [&](const simdjson::dom::element& e) { handle(e, cuts); });
}

// Parses `text` (padded, as dom_read::parse_line reads it) and calls
// handle(root, cuts) with the first document it holds (parse_line_cutting_deep).
template <class F>
void parse_document(simdjson::dom::parser& parser, std::string_view text, F&& handle) {
  bool parsed = false;
  parse_line_cutting_deep(parser, text, [&](const simdjson::dom::element& root, std::size_t cuts) {
    if (!parsed) handle(root, cuts);
    parsed = true;
  });
}

// Calls f(root) with the document the text holds, or f(std::nullopt) when
// the text is not JSON. Invalid UTF-8 and an unpaired surrogate escape read
// as U+FFFD; a number beyond 64 bits reads as a float; values nested deeper
// than the parser goes are left out (parse_document). A reader that says
// where they were takes f(root, cuts) instead.
template <class F>
void with_json_document(std::string_view text, F&& f) {
  using Root = std::optional<simdjson::dom::element>;
  const auto call = [&](const Root& root, std::size_t cuts) {
    if constexpr (std::is_invocable_v<F&, const Root&, std::size_t>) {
      f(root, cuts);
    } else {
      f(root);
    }
  };
  const simdjson::padded_string padded = padded_text(text);
  simdjson::dom::parser parser;
  bool parsed = false;
  parse_document(parser, std::string_view(padded.data(), padded.size()),
                 [&](const simdjson::dom::element& root, std::size_t cuts) {
                   parsed = true;
                   call(Root(root), cuts);
                 });
  if (!parsed) call(Root(), 0);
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
