/*
 * Finds and cuts exact marker texts with plain substring searches. remove_all drops every copy of
 * a piece, text_between returns what lies between an opening text and the first closing text after
 * it, and strip_tags drops whole <name>…</name> blocks.
 */
#include "sessions/readers/tags.hpp"

namespace zelto {

std::string remove_all(std::string_view text, std::string_view piece) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t from = 0;;) {
    const auto at = text.find(piece, from);
    // An empty piece would be found at every position without advancing, so it returns the text
    // whole.
    if (at == std::string_view::npos || piece.empty()) {
      out.append(text.substr(from));
      return out;
    }
    out.append(text.substr(from, at - from));
    from = at + piece.size();
  }
}

std::optional<std::string> text_between(std::string_view text, std::string_view open,
                                        std::string_view close) {
  const auto a = text.find(open);
  if (a == std::string_view::npos) return std::nullopt;
  const auto from = a + open.size();
  const auto b = text.find(close, from);
  if (b == std::string_view::npos) return std::nullopt;
  return std::string(text.substr(from, b - from));
}

std::string strip_tags(std::string_view text, std::string_view name) {
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  std::string out;
  std::string_view rest = text;
  for (;;) {
    const auto a = rest.find(open);
    if (a == std::string_view::npos) {
      out.append(rest);
      break;
    }
    out.append(rest.substr(0, a));
    const auto b = rest.find(close, a);
    // The close is searched from the open onward, so a close before it is ignored; with no close,
    // everything from the open on is dropped.
    if (b == std::string_view::npos) break;
    rest = rest.substr(b + close.size());
  }
  return out;
}

}  // namespace zelto
