// The chat sessions of the editors' Copilot chat: one JSON document per
// session, or a patch log (JSON Lines) whose lines, applied in order, build
// that document.
#pragma once

#include <simdjson.h>
#include <tl/expected.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>
#include <optional>
#include <string>
#include <string_view>

#include "sessions/readers/model.hpp"

namespace zelto {

// A patch log may pad an array with nulls up to an index it names, but
// never more than this many places past the array's end, and never more
// nulls in all than the log has bytes: an index far past the end is refused,
// so one short line cannot fill memory.
inline constexpr std::uint64_t kMaxPatchGap = 1000;

// One value of a patch log's document. A value no path has entered stays
// the compact JSON text it came as; only the objects and arrays that a line's
// path goes through are taken apart, one level at a time. So the document
// costs about the bytes of its text, not a node per value.
struct PatchNode;
struct PatchObject;
struct PatchArray;

struct PatchNode {
  std::string raw = "null";  // the value as compact JSON, unless taken apart
  std::unique_ptr<PatchObject> object;
  std::unique_ptr<PatchArray> array;

  PatchNode();
  explicit PatchNode(std::string text);
  PatchNode(PatchNode&&) noexcept;
  PatchNode& operator=(PatchNode&&) noexcept;
  ~PatchNode();

  // Becomes the value `text` (compact JSON).
  void set_raw(std::string text);
  // Appends the value as compact JSON.
  void write(std::string& out) const;
  // The bytes held (texts and bookkeeping).
  std::size_t held_bytes() const;
};

// A path's step by key: members by unescaped key; a key given twice in one
// value counts by its first occurrence, as the session document's reading
// counts it.
struct PatchObject {
  std::map<std::string, PatchNode, std::less<>> members;
};

// Elements one after another as text, with the elements a path entered kept
// apart (their text in `text` is then out of date). The text of entered
// elements is given back once it is as large as the rest, so a value
// entered through many levels is held once, not once per level.
struct PatchArray {
  std::string text;
  std::vector<std::size_t> ends;  // where each element's text ends
  std::map<std::size_t, PatchNode> entered;
  std::size_t stale = 0;  // bytes of `text` that entered elements left

  std::size_t size() const { return ends.size(); }
  std::string_view element_text(std::size_t i) const;
  void push_text(std::string_view element);
  void truncate(std::size_t keep);
  PatchNode& at(std::size_t i);
};

// Rebuilds a session document from the lines of a patch log.
class PatchLog {
 public:
  // One line without its line feed (a trailing carriage return is dropped;
  // invalid UTF-8 reads as U+FFFD). Lines that are not JSON, or whose kind
  // is not 0, 1 or 2, change nothing. `line` need not be padded.
  void feed_line(std::string_view line);
  // The same for a line followed by simdjson::SIMDJSON_PADDING readable
  // bytes, which is then not copied.
  void feed_padded_line(std::string_view line);

  // The document as compact JSON text.
  std::string text() const;
  // The document, for tests.
  nlohmann::json document() const;
  PatchNode& root() { return doc_; }
  // The bytes the document holds.
  std::size_t held_bytes() const { return doc_.held_bytes(); }
  // Values nested too deep that the lines had left out (json_document).
  std::size_t deep_cuts() const { return deep_cuts_; }

 private:
  PatchNode* set_path(const simdjson::dom::element* path);

  PatchNode doc_;
  std::uint64_t bytes_seen_ = 0;
  std::uint64_t nulls_padded_ = 0;
  std::size_t deep_cuts_ = 0;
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
