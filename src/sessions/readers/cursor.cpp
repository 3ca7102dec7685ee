/*
 * Reads one Cursor composer out of the key-value table and turns it into session events.
 * read_cursor fetches the composer record and each bubble record whose key lies in that composer's
 * "bubbleId:<id>:" range. interpret_cursor_rows then parses the composer, fills the summary, and
 * reads bubbles either inline from "conversation" or, when that is absent or empty, by looking up
 * each header's bubble id among the fetched rows. read_bubble maps each bubble to user, assistant,
 * tool, result and error events and collects touched paths; read_cursor_session chains these and
 * passes everything to finish_session.
 */
#include "sessions/readers/cursor.hpp"

#include <cmath>
#include <limits>

#include "sessions/readers/one_line.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace zelto {

namespace {

using namespace database_caps;

// Whole milliseconds of a JSON number: the fraction dropped, values beyond
// the signed 64-bit range held at its ends.
std::int64_t whole_ms(double v) {
  // 2^63 is exact as a double while the int64 maximum is not, so any value at or above it would
  // overflow the cast; for example 1.5e19 becomes the maximum. At the bottom, -2^63 equals the
  // int64 minimum, so the check there is inclusive.
  constexpr double kTop = 9223372036854775808.0;  // 2^63
  if (v >= kTop) return std::numeric_limits<std::int64_t>::max();
  if (v <= -kTop) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::trunc(v));
}

std::optional<std::string> bubble_time(const Json& bubble) {
  // A createdAt text wins; otherwise clientStartTime is taken as milliseconds, so 1700000000123.9
  // gives 1700000000123.
  if (auto t = text_at(bubble, "createdAt")) return t;
  if (const Json* timing = object_at(bubble, "timingInfo")) {
    if (auto start = number_at(*timing, "clientStartTime")) return ms_to_rfc3339(whole_ms(*start));
  }
  return std::nullopt;
}

void push_error(std::vector<SessionEvent>& events, const std::optional<std::string>& ts,
                std::string_view text, std::size_t cap, EventKind kind) {
  SessionEvent e;
  e.kind = kind;
  e.ts = ts;
  e.text = cut_chars(text, cap);
  e.is_error = true;
  events.push_back(std::move(e));
}

void read_bubble(const Json& bubble, InterpretedRows& out) {
  const std::optional<std::string> ts = bubble_time(bubble);
  const std::string text = text_at(bubble, "text").value_or("");
  const bool has_text = !trim_ws(text).empty();
  const Json* type = member(bubble, "type");
  // A type 1 bubble is the user's and yields at most its text, never tool, code block or error
  // events; whitespace-only text adds nothing.
  if (type && as_i64(*type) == std::optional<std::int64_t>(1)) {
    if (has_text) push_event(out.events, EventKind::User, ts, text, kUserCap);
    return;
  }
  if (has_text) push_event(out.events, EventKind::Assistant, ts, text, kAssistantCap);

  if (const Json* tool = object_at(bubble, "toolFormerData")) {
    if (const auto name = text_at(*tool, "name")) {
      Json args;
      // rawArgs is JSON held inside a string. If it does not parse, args stays empty, so no target
      // or summary is found, but the tool call is still recorded.
      if (const auto raw = text_at(*tool, "rawArgs")) args = parse_json(*raw).value_or(Json());
      const ToolTarget target = tool_target(args);
      if (target.file) out.touched.push_back(*target.file);
      std::optional<std::string> summary = text_at(args, "explanation");
      if (!summary) summary = text_at(args, "instructions");
      push_tool_call(out.events, ts, *name, summary.value_or(""), target.file, target.command);
      // A failed tool adds a Result event marked as an error, worded "Tool failed" when no result
      // text was stored.
      if (text_at(*tool, "status") == std::optional<std::string>("error")) {
        push_error(out.events, ts, text_at(*tool, "result").value_or("Tool failed"), kResultCap,
                   EventKind::Result);
      }
    }
  }

  if (const Json* blocks = array_at(bubble, "codeBlocks")) {
    for (const auto& block : *blocks) {
      const Json* uri = object_at(block, "uri");
      if (!uri) continue;
      // fsPath is preferred over path; a code block with neither touches no file.
      auto path = text_at(*uri, "fsPath");
      if (!path) path = text_at(*uri, "path");
      if (path) out.touched.push_back(std::move(*path));
    }
  }

  std::optional<std::string> error;
  // errorDetails.message is used first, and error.message only when the former yields no text.
  if (const Json* details = object_at(bubble, "errorDetails")) error = text_at(*details, "message");
  if (!error) {
    if (const Json* e = object_at(bubble, "error")) error = text_at(*e, "message");
  }
  if (error) push_error(out.events, ts, *error, kErrorCap, EventKind::Error);
}

}  // namespace

tl::expected<CursorRows, std::string> read_cursor(const SqlDatabase& db,
                                                  std::string_view composer_id) {
  if (auto tables = readable_tables(db, {"cursorDiskKV"}); !tables) return tl::make_unexpected(tables.error());
  CursorRows rows;
  {
    auto st = db.prepare("SELECT CAST(value AS TEXT) FROM cursorDiskKV WHERE key = ?1");
    if (!st) return tl::make_unexpected(st.error());
    if (!st->bind_text(1, "composerData:" + std::string(composer_id))) {
      return tl::make_unexpected(db.error_text());
    }
    const auto step = st->step();
    if (step == SqlStatement::Step::Error) return tl::make_unexpected(db.error_text());
    if (step == SqlStatement::Step::Done) {
      return tl::make_unexpected(std::string("The composer is not in the database."));
    }
    rows.composer = st->column_text(0);
  }
  {
    // The bubbles of one composer are the keys between "bubbleId:<id>:" and
    // "bubbleId:<id>;" (";" follows ":"): a range the key index answers
    // without reading the rest of the table, and in which no character of
    // the composer id acts as a pattern.
    const std::string from = "bubbleId:" + std::string(composer_id) + ":";
    std::string to = from;
    // The range end is `from` with its last ':' turned into ';'. For id "abc" this gives
    // "bubbleId:abc:" up to, but not including, "bubbleId:abc;".
    to.back() = ';';
    auto st = db.prepare("SELECT key, CAST(value AS TEXT) FROM cursorDiskKV WHERE key >= ?1 AND key < ?2");
    if (!st) return tl::make_unexpected(st.error());
    if (!st->bind_text(1, from) || !st->bind_text(2, to)) return tl::make_unexpected(db.error_text());
    const bool started = for_each_row(*st, [&](const SqlStatement& r) {
      std::string key = r.column_bytes(0);
      // Only keys that really begin with `from` are kept, so the substr below always cuts a whole
      // prefix.
      if (key.size() < from.size() || key.compare(0, from.size(), from) != 0) return;
      // If one bubble id comes back twice, the later row's value replaces the earlier.
      rows.bubbles.insert_or_assign(key.substr(from.size()), r.column_text(1));
    });
    // False means the query could not start, so the database's error is returned.
    if (!started) return tl::make_unexpected(db.error_text());
  }
  return rows;
}

tl::expected<InterpretedRows, std::string> interpret_cursor_rows(const CursorRows& rows) {
  const auto parsed = parse_json(rows.composer);
  if (!parsed) return tl::make_unexpected(std::string("The composer record is not JSON."));
  const Json& composer = *parsed;
  InterpretedRows out;
  SessionSummary& s = out.summary;

  if (auto name = text_at(composer, "name")) s.title = cut_chars(*name, kTitleCap);
  const std::optional<std::int64_t> created = int_at(composer, "createdAt");
  if (created) s.started = ms_to_rfc3339(*created);
  // The update time falls back to createdAt, then to 0.
  s.updated = int_at(composer, "lastUpdatedAt").value_or(created.value_or(0));
  if (const Json* context = object_at(composer, "context")) {
    // Only the first folder selection's fsPath sets the working folder.
    if (const Json* folders = array_at(*context, "folderSelections"); folders && !folders->empty()) {
      if (const Json* uri = object_at(folders->front(), "uri")) {
        if (auto path = text_at(*uri, "fsPath")) s.cwd = folder_field(*path);
      }
    }
  }

  const Json* conversation = array_at(composer, "conversation");
  // An inline conversation takes precedence. Headers are used only without one, and a header with
  // no id, no fetched row or a value that is not JSON is skipped silently.
  if (conversation && !conversation->empty()) {
    for (const auto& bubble : *conversation) read_bubble(bubble, out);
  } else if (const Json* headers = array_at(composer, "fullConversationHeadersOnly")) {
    for (const auto& header : *headers) {
      const auto id = text_at(header, "bubbleId");
      if (!id) continue;
      const auto it = rows.bubbles.find(*id);
      if (it == rows.bubbles.end()) continue;
      const auto bubble = parse_json(it->second);
      if (!bubble) continue;
      read_bubble(*bubble, out);
    }
  }
  return out;
}

tl::expected<ParsedSession, std::string> read_cursor_session(std::string_view db_id) {
  auto rows = read_database_rows(db_id, read_cursor);
  // Both database and interpretation errors pass through unchanged.
  if (!rows) return tl::make_unexpected(rows.error());
  auto r = interpret_cursor_rows(*rows);
  if (!r) return tl::make_unexpected(r.error());
  return finish_session(std::move(r->summary), std::move(r->events), r->touched);
}

}  // namespace zelto
