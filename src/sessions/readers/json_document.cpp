/*
 * Reads small side files strictly, and makes JSON that nests past the parser's depth limit
 * readable. cut_deep_values walks the raw text once, tracking bracket depth outside strings, and
 * records each array or object opened at level `at` whose deepest nesting exceeds `most`. A second
 * pass splices the quoted kDeepValueText in place of each recorded span. After parsing,
 * holds_deep_cut looks for that marker string in the tree, within kDeepCutLevel levels, so that a
 * reader can add its note.
 */
#include "sessions/readers/json_document.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "util/text.hpp"

namespace zelto {

std::optional<std::string> read_strict_text(const std::string& path) {
  auto bytes = read_file_bytes(path, kMaxWholeFileBytes);
  if (!bytes) return std::nullopt;
  std::string text(bytes->data(), bytes->size());
  if (!valid_utf8(text)) return std::nullopt;
  return text;
}

std::optional<std::string> cut_deep_values(std::string_view text, int most, int at, std::size_t& cuts) {
  cuts = 0;
  // `at` must lie between 1 and `most`, so that the level being cut is itself within reach of the
  // parser.
  if (at < 1 || at > most) return std::nullopt;
  // The arrays and objects opened at level `at` that go deeper than `most`:
  // where each starts and ends (the text's end when it is never closed).
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  int depth = 0;
  int deepest = 0;  // inside the one open at `at`
  std::size_t from = std::string_view::npos;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped byte, so that \" does not end the string and a bracket inside a string
        // is never counted.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // Each new container at level `at` starts its own deepest count, so that only containers
      // that really go too deep are cut.
      if (++depth == at) {
        from = i;
        deepest = depth;
      }
      deepest = std::max(deepest, depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Example with at=2, most=3 on [[[[1]]],2]: the inner container opens at index 1 and reaches
      // depth 4, so span (1,8) becomes the marker string, giving ["…",2].
      if (depth-- == at) {
        if (deepest > most) spans.emplace_back(from, i + 1);
        from = std::string_view::npos;
      }
    }
  }
  // A container at level `at` that is never closed is cut up to the end of the text.
  if (from != std::string_view::npos && deepest > most) spans.emplace_back(from, text.size());
  if (spans.empty()) return std::nullopt;
  std::string out;
  std::size_t kept = 0;
  for (const auto& [start, end] : spans) {
    out.append(text.substr(kept, start - kept));
    out.push_back('"');
    out.append(kDeepValueText);
    out.push_back('"');
    kept = end;
  }
  out.append(text.substr(kept));
  cuts = spans.size();
  return out;
}

namespace {

bool holds_deep_cut_within(const simdjson::dom::element& e, int room) {
  if (e.is_string()) return e.get_string().value_unsafe() == kDeepValueText;
  // Once the room is used up, the search stops entering containers, but a string at that level can
  // still match the marker.
  if (room == 0) return false;
  if (e.is_array()) {
    for (simdjson::dom::element item : array_of(e)) {
      if (holds_deep_cut_within(item, room - 1)) return true;
    }
  } else if (e.is_object()) {
    for (auto [key, value] : object_of(e)) {
      if (holds_deep_cut_within(value, room - 1)) return true;
    }
  }
  return false;
}

}  // namespace

bool holds_deep_cut(const simdjson::dom::element& e) { return holds_deep_cut_within(e, kDeepCutLevel); }

}  // namespace zelto
