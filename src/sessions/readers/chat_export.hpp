// Chat logs the user keeps in folders of their own ("Your folders"): web-chat
// exports, JSON or JSON Lines transcripts of any tool, and plain-text or
// Markdown conversations; and the message helpers other readers share.
#pragma once

#include <simdjson.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/model.hpp"

namespace zelto {

// One folder of the user's list: its display name and its path.
struct CustomSource {
  std::string name;
  std::string path;
};

// The entries of "/customSources" in the settings whose path names an
// existing folder; a missing name reads as "Your folder".
std::vector<CustomSource> custom_sources();

// The text of a chat message or of a piece of one (possibly empty).
std::string text_of(const simdjson::dom::element& value);

// The speaker of a chat message: User, Assistant or Result; nothing for a
// system message or an unknown speaker.
std::optional<EventKind> role_of(const simdjson::dom::element& value);

// The sort key of one node of an export's `mapping`: its message's
// `create_time`, else 0.
double export_node_time(const simdjson::dom::element& node);

// Reads one chat file of a custom folder. Never fails: what cannot be read
// gives fewer events. The two-argument form reads the folder list from the
// settings for the session's label.
ParsedSession read_chat_export(std::string_view text, const std::string& path);
ParsedSession read_chat_export(std::string_view text, const std::string& path,
                               const std::vector<CustomSource>& sources);

}  // namespace zelto
