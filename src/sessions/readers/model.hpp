// The parsed session: what every transcript reader produces, and the small
// helpers the readers share.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/boxed.hpp"
#include "util/json.hpp"

namespace zelto {

enum class EventKind : std::uint8_t { User, Assistant, Result, Tool, Note, Todo, Task, Image, Error };

std::string_view event_kind_text(EventKind kind);
// The assistant answering: a message, a tool call, a plan or a sub-task.
bool is_reply(EventKind kind);

// A JSON value kept as its compact text, or nothing: a tool's input costs
// one string until something reads it, and reading parses the text again
// (`*data` returns the value, `data->` reaches its members).
class JsonText {
 public:
  JsonText() = default;
  JsonText(std::nullopt_t) {}  // NOLINT(google-explicit-constructor): as std::optional
  JsonText(const Json& value);  // NOLINT(google-explicit-constructor)
  JsonText(const JsonText& o) : text_(o.text_ ? std::make_unique<std::string>(*o.text_) : nullptr) {}
  JsonText(JsonText&&) noexcept = default;
  JsonText& operator=(const JsonText& o) {
    if (this != &o) text_ = o.text_ ? std::make_unique<std::string>(*o.text_) : nullptr;
    return *this;
  }
  JsonText& operator=(JsonText&&) noexcept = default;

  // From text that is already one JSON value (simdjson's minified form).
  static JsonText from_text(std::string text);

  bool has_value() const noexcept { return text_ != nullptr; }
  explicit operator bool() const noexcept { return text_ != nullptr; }
  // The value; JSON null for text that does not read as JSON.
  Json operator*() const;
  struct Held {
    Json value;
    const Json* operator->() const { return &value; }
  };
  Held operator->() const { return Held{**this}; }
  const std::string& text() const { return *text_; }

 private:
  std::unique_ptr<std::string> text_;
};

// A session keeps up to tens of thousands of these, so the fields most
// events leave empty are boxed and tool inputs are kept as text.
struct SessionEvent {
  EventKind kind = EventKind::Note;
  bool is_error = false;
  // Written by the assistant's program itself (Claude Code's synthetic
  // messages, a local command's output), not by its model, the user or a
  // tool: such a message may be the program's notice of a limit.
  bool from_program = false;
  std::optional<std::string> ts;
  std::string text;
  Boxed<std::string> tool;
  Boxed<std::string> file;
  Boxed<std::string> command;
  JsonText data;  // may hold JSON null
};

struct Artifact {
  std::string name;
  std::string content;
};

struct UsageSample {
  std::int64_t time = 0;
  std::uint64_t tokens = 0;
};

struct SessionSummary {
  std::string id;
  std::string source;
  std::string path;
  std::string title;
  std::optional<std::string> cwd;
  std::optional<std::string> branch;
  std::string first_prompt;
  std::string last_prompt;
  std::int64_t updated = 0;
  std::optional<std::string> started;
  std::uint32_t user_turns = 0;
  std::uint32_t assistant_turns = 0;
  std::uint32_t tool_calls = 0;
  std::uint32_t images = 0;
  std::uint64_t context_tokens = 0;
  std::uint64_t context_window = 0;
  std::optional<std::string> model;
  bool limit_hit = false;
  std::optional<std::string> limit_note;
  std::optional<std::int64_t> resets_at;
  std::optional<std::int64_t> limit_at;
  std::optional<double> rate_used_pct;
  std::optional<std::uint64_t> rate_window_min;
  std::optional<std::int64_t> rate_resets_at;
  std::optional<double> weekly_pct;
  std::optional<std::int64_t> weekly_resets_at;
  std::uint64_t size = 0;
  std::optional<std::string> source_label;
  // Set by the catalogue, not the reader: the note of a listing that read
  // only part of the session's store ("incomplete: N of M read"), or of a
  // reading that read only part of its transcript ("incomplete: 1.0 GiB of
  // 32.0 GiB read"); written after source_label, and left out when absent.
  std::optional<std::string> listing;
};

// What the events a session too large to hold dropped counted (see
// EventBound): the summary's counts and prompts include
// them. They were dropped from the place `at` in the events: the events
// before it are the session's first ones, those from it on its newest.
struct DroppedEvents {
  std::size_t at = 0;
  std::string first_user;  // the first and last user texts dropped, cut to 400
  std::string last_user;
  std::uint64_t events = 0;
  std::uint64_t users = 0;
  std::uint64_t assistants = 0;
  std::uint64_t tools = 0;  // tool, todo and task events
  std::uint64_t images = 0;
  std::uint64_t text_bytes = 0;
  bool operator==(const DroppedEvents&) const = default;
};

// The newest limit notice of a session, noted as its events come (before any
// are dropped, so that a notice far back is not lost), and whether the chat
// carried on after it: a request, then a reply to that request. Only the
// program's own messages are notices (an error, or an event from_program
// whose text names a limit); the model's replies, the user's words and the
// tools' results never are, whatever they say.
struct LimitNoticeWatch {
  std::uint64_t seen = 0;  // events looked at, in transcript order
  bool found = false;
  std::string text;        // the newest notice's text
  std::optional<std::string> ts;
  bool asked = false;       // a request came after it
  bool carried_on = false;  // and a reply to that request

  // The next event of the session.
  void look(const SessionEvent& e);
  bool operator==(const LimitNoticeWatch&) const = default;
};

// Whether the event is the program's own notice of a limit.
bool is_limit_notice(const SessionEvent& e);

struct ParsedSession {
  SessionSummary summary;
  LimitNoticeWatch notices;
  std::vector<SessionEvent> events;
  DroppedEvents dropped;
  std::vector<Artifact> artifacts;
  std::vector<UsageSample> usage_samples;
  std::vector<std::int64_t> prompt_times;
};

// Parsed sessions are shared read-only once stored.
using ParsedSessionPtr = std::shared_ptr<const ParsedSession>;

// The lower-case phrases that mark a usage- or context-limit message, as
// web/src/lib/limitPhrases.json lists them (the page and both brief writers
// read the same file): those every reader shares, and those one reader
// reads besides them.
struct LimitPhrases {
  std::vector<std::string> shared;
  std::vector<std::string> aider;
};
const LimitPhrases& limit_phrases();
// True when the lower-cased text holds one of the shared limit phrases.
bool has_limit_phrase(std::string_view lowered);
// The events of `s` from `from` on, in order, to its notice watch.
void watch_limit_notices(ParsedSession& s, std::size_t from);

// Appends one event: `text` cut to `cap` characters, no tool/file/command/data.
void push_event(std::vector<SessionEvent>& events, EventKind kind,
                const std::optional<std::string>& ts, std::string_view text, std::size_t cap);

// Appends one `tool` event: text cut to 240, command cut to 400.
void push_tool_call(std::vector<SessionEvent>& events, const std::optional<std::string>& ts,
                    std::string_view tool, std::string_view text,
                    const std::optional<std::string>& file,
                    const std::optional<std::string>& command);

struct ToolTarget {
  std::optional<std::string> file;
  std::optional<std::string> command;
};

// The file and command a tool call's input names.
ToolTarget tool_target(const Json& input);

// How folder paths are joined: the program uses Posix; the Windows rules stay
// available as pure string functions.
enum class PathStyle { Posix, Windows };

std::vector<std::string> absolute_tool_paths(const std::vector<std::string>& paths);
// The common folder of the paths, compared case-insensitively for ASCII,
// joined with "/" (Posix) or "\" (Windows).
std::optional<std::string> common_folder(const std::vector<std::string>& paths,
                                         PathStyle style = PathStyle::Posix);

// common_folder taken one path at a time, holding only the first path: a
// session touching millions of files costs no more than one.
class CommonFolder {
 public:
  void add(std::string_view path);
  bool empty() const { return !any_; }
  std::optional<std::string> result(PathStyle style = PathStyle::Posix) const;

 private:
  bool any_ = false;
  std::string first_;
  std::size_t common_ = 0;  // leading pieces of first_ shared by every path
};

// Completes `cwd` from the touched paths when the reader set none.
ParsedSession finish_session(SessionSummary summary, std::vector<SessionEvent> events,
                             const std::vector<std::string>& touched,
                             PathStyle style = PathStyle::Posix);

// Splits "database#key" at the last "#".
std::optional<std::pair<std::string, std::string>> split_database_id(std::string_view id);

// The ASCII digits that start the text.
std::string leading_digits(std::string_view text);

// JSON writers, keys in their fixed order.
Json event_json(const SessionEvent& e);

// The bytes a text takes written as a JSON string (quotes and escapes
// included), as append_json writes it: exact for valid UTF-8; for a text
// that is not, every byte from 0x80 counts three (U+FFFD), which bounds it.
std::size_t written_string_bytes(std::string_view text);
// The bytes event_json(e) takes serialized: exact for the texts, a bound
// for `data` (its numbers may be written longer than stored).
std::size_t written_event_bytes(const SessionEvent& e);
// What one event costs held and written: its written size, the event itself
// and the strings its boxed fields hold. A bound on both its memory and its
// share of a written detail, whatever its texts hold (a control character
// is one byte held and six written).
std::size_t event_cost(const SessionEvent& e);
Json summary_json(const SessionSummary& s);

}  // namespace zelto
