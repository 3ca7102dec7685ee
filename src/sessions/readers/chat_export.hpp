// Chat logs the user keeps in folders of their own ("Your folders"): web-chat
// exports, JSON or JSON Lines transcripts of any tool, and plain-text or
// Markdown conversations; and the message helpers other readers share.
#pragma once

#include <simdjson.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/readers/model.hpp"

namespace zelto {

// One folder of the user's list: its display name and its path.
struct CustomSource {
  std::string name;
  std::string path;
};

struct Settings;

// The entries of "/customSources" in the settings whose path names an
// existing folder; a missing name reads as "Your folder".
std::vector<CustomSource> custom_sources(const Settings& settings);

// The name of the first of `sources` whose folder holds the file, or nothing.
std::optional<std::string> custom_label(const std::vector<CustomSource>& sources, const std::string& path);

// The text of a chat message or of a piece of one (possibly empty).
std::string text_of(const simdjson::dom::element& value);

// The speaker of a chat message: User, Assistant or Result; nothing for a
// system message or an unknown speaker.
std::optional<EventKind> role_of(const simdjson::dom::element& value);

// Reads one chat file of a custom folder. Never fails: what cannot be read
// gives fewer events. The session's label is the name of the first of
// `sources` that holds it (custom_label); the two-argument form leaves it to
// the catalogue, which labels the session from its own settings.
ParsedSession read_chat_export(std::string_view text, const std::string& path);
ParsedSession read_chat_export(std::string_view text, const std::string& path,
                               const std::vector<CustomSource>& sources);

}  // namespace zelto
