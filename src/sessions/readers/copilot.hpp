// The chat sessions of the editors' Copilot chat: one JSON document per
// session, or a patch log (JSON Lines) whose lines, applied in order, build
// that document.
#pragma once

#include <simdjson.h>
#include <tl/expected.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sessions/model.hpp"

namespace zelto {

// A patch log may pad an array with nulls up to an index it names, but
// never more than this many places past the array's end, and never more
// nulls in all than the log has bytes: an index far past the end is refused,
// so one short line cannot fill memory.
inline constexpr std::uint64_t kMaxPatchGap = 1000;

// Rebuilds a session document from the lines of a patch log.
class PatchLog {
 public:
  // One line without its line feed (a trailing carriage return is dropped;
  // invalid UTF-8 reads as U+FFFD). Lines that are not JSON, or whose kind
  // is not 0, 1 or 2, change nothing.
  void feed_line(std::string_view line);

  const nlohmann::json& document() const { return doc_; }

  // The value at `path` (texts and indexes), created on the way; nothing
  // when the path cannot be followed (what was created on the way stays).
  nlohmann::json* set_path(const nlohmann::json& path);

 private:
  nlohmann::json doc_;
  std::uint64_t bytes_seen_ = 0;
  std::uint64_t nulls_padded_ = 0;
};

// A "file://" URI as a path: percent-decoded; a drive path ("/C:/x") loses
// its leading "/" (and, in the Windows style, has its "/" turned into "\").
// Nothing when the text is not a "file://" URI.
std::optional<std::string> file_uri_to_path(std::string_view text,
                                            PathStyle style = PathStyle::Posix);

// The path a URI object names (`fsPath`, `path` or `external`), or nothing.
std::optional<std::string> uri_object_path(const simdjson::dom::element& value,
                                           PathStyle style = PathStyle::Posix);

// Reads one session from its text; the path decides the format (".jsonl" is
// a patch log) and locates the workspace's `workspace.json` two folders up.
// Never fails.
ParsedSession read_copilot_chat(std::string_view text, const std::string& path,
                                PathStyle style = PathStyle::Posix);

// The same, reading the file; a patch log is read line by line. Fails only
// when the file cannot be read.
tl::expected<ParsedSession, std::string> read_copilot_chat_file(const std::string& path);

}  // namespace zelto
