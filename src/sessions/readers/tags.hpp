// Plain-text helpers for the tag-like markers assistants put into their
// transcripts ("<command-name>…</command-name>", "<environment_details>…"):
// they look for exact texts, never parse markup.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelto {

// The text between the first `open` and the first `close` after it.
std::optional<std::string> text_between(std::string_view text, std::string_view open,
                                        std::string_view close);

// The text with every occurrence of `piece` removed, in one pass.
std::string remove_all(std::string_view text, std::string_view piece);

// The text without <name>…</name> blocks (an unclosed block runs to the end).
std::string strip_tags(std::string_view text, std::string_view name);

}  // namespace zelto
