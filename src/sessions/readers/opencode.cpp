#include "sessions/readers/opencode.hpp"

#include <unordered_map>

#include "sessions/readers/one_line.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace zelto {

namespace {

using namespace database_caps;

// Prepares `sql` and binds `key` to its only parameter ?1; a bind that fails reports the
// database's error text instead of a statement.
tl::expected<SqlStatement, std::string> prepare_bound(const SqlDatabase& db, std::string_view sql,
                                                      std::string_view key) {
  auto st = db.prepare(sql);
  if (!st) return st;
  if (!st->bind_text(1, key)) return tl::make_unexpected(db.error_text());
  return st;
}

}  // namespace

tl::expected<OpencodeRows, std::string> read_opencode(const SqlDatabase& db, std::string_view key) {
  // The session, message and part tables must pass readable_tables before any query runs; its
  // error is returned as it is.
  if (auto tables = readable_tables(db, {"session", "message", "part"}); !tables) return tl::make_unexpected(tables.error());
  OpencodeRows rows;
  {
    auto st = prepare_bound(
        db, "SELECT title, directory, time_created, time_updated FROM session WHERE id = ?1", key);
    if (!st) return tl::make_unexpected(st.error());
    // Done and Error both land here, so a first step that fails reads as a session that is
    // missing.
    if (st->step() != SqlStatement::Step::Row) {
      return tl::make_unexpected(std::string("The session is not in the database."));
    }
    rows.title = st->column_text(0);
    rows.directory = st->column_text(1);
    rows.time_created = st->column_int(2);
    rows.time_updated = st->column_int(3);
  }
  {
    auto st = prepare_bound(
        db, "SELECT id, data, time_created FROM message WHERE session_id = ?1 ORDER BY time_created",
        key);
    if (!st) return tl::make_unexpected(st.error());
    // False only when the first step fails; then the database's error text is the whole result,
    // and the session row read above is dropped.
    const bool started = for_each_row(*st, [&](const SqlStatement& r) {
      rows.messages.push_back({r.column_text(0), r.column_text(1), r.column_int(2)});
    });
    if (!started) return tl::make_unexpected(db.error_text());
  }
  {
    auto st = prepare_bound(
        db,
        "SELECT message_id, data FROM part WHERE session_id = ?1 ORDER BY time_created, id", key);
    if (!st) return tl::make_unexpected(st.error());
    const bool started = for_each_row(*st, [&](const SqlStatement& r) {
      rows.parts.push_back({r.column_text(0), r.column_text(1)});
    });
    if (!started) return tl::make_unexpected(db.error_text());
  }
  // Older databases have no todo table: the plan is then empty, as it is
  // when "todo" names anything but an ordinary table.
  if (!db.real_tables({"todo"})) return rows;
  if (auto st = prepare_bound(
          db, "SELECT content, status FROM todo WHERE session_id = ?1 ORDER BY position", key)) {
    for_each_row(*st, [&](const SqlStatement& r) {
      rows.todos.push_back({r.column_text(0), r.column_text(1)});
    });
  }
  return rows;
}

InterpretedRows interpret_opencode_rows(const OpencodeRows& rows) {
  InterpretedRows out;

  // Message ids come from the database: the keyed hash keeps ids written to
  // collide from making the map quadratic.
  std::unordered_map<std::string_view, std::vector<Json>, JsonKeyHash> parts_of;
  // Parts whose data is not JSON are dropped; the rest keep the query's order by time_created,
  // then id, within each message.
  for (const auto& p : rows.parts) {
    auto parsed = parse_json(p.data);
    if (!parsed) continue;
    parts_of[p.message_id].push_back(std::move(*parsed));
  }

  std::optional<std::string> model;
  for (const auto& m : rows.messages) {
    // Data that does not parse becomes a default Json, so the message counts as the user's only
    // when text_at finds role "user"; anything else is the assistant's.
    const Json data = parse_json(m.data).value_or(Json());
    const std::optional<std::string> ts = ms_to_rfc3339(m.time_created);
    const bool user = text_at(data, "role") == std::optional<std::string>("user");
    const EventKind kind = user ? EventKind::User : EventKind::Assistant;
    const std::size_t cap = user ? kUserCap : kAssistantCap;

    // A top-level modelID wins over model.modelID in the same message, and each later message that
    // names one replaces the earlier one, so the summary gets the last model named.
    if (auto id = text_at(data, "modelID")) {
      model = std::move(id);
    } else if (const Json* mo = object_at(data, "model")) {
      if (auto id = text_at(*mo, "modelID")) model = std::move(id);
    }

    if (const auto it = parts_of.find(m.id); it != parts_of.end()) {
      for (const Json& part : it->second) {
        const auto type = text_at(part, "type");
        if (!type) continue;
        if (*type == "patch") {
          if (const Json* files = member(part, "files"); files && files->is_array()) {
            for (const auto& f : *files) {
              if (f.is_string()) out.touched.push_back(f.get<std::string>());
            }
          }
        } else if (*type == "text") {
          // Parts marked synthetic are skipped, as are texts that trim to nothing.
          if (true_at(part, "synthetic")) continue;
          const auto text = text_at(part, "text");
          if (text && !trim_ws(*text).empty()) push_event(out.events, kind, ts, *text, cap);
        } else if (*type == "tool") {
          const std::string name = text_at(part, "tool").value_or("tool");
          // tool_target is given this null Json when the part has no state or no input.
          static const Json kNull;
          const Json* state = object_at(part, "state");
          const Json* input = state ? member(*state, "input") : nullptr;
          const ToolTarget target = tool_target(input ? *input : kNull);
          if (target.file) out.touched.push_back(*target.file);
          if (name == "todowrite") continue;  // the plan comes from the todo rows
          std::optional<std::string> summary = state ? text_at(*state, "title") : std::nullopt;
          if (!summary && input) summary = text_at(*input, "description");
          push_tool_call(out.events, ts, name, summary.value_or(""), target.file, target.command);
          // A tool whose state says error adds a Result event right after its call, cut to
          // kResultCap, with "Tool failed" when no error text is given.
          if (state && text_at(*state, "status") == std::optional<std::string>("error")) {
            SessionEvent e;
            e.kind = EventKind::Result;
            e.ts = ts;
            e.text = cut_chars(text_at(*state, "error").value_or("Tool failed"), kResultCap);
            e.is_error = true;
            out.events.push_back(std::move(e));
          }
        }
      }
    }

    // A message-level error prefers error.data.message, then error.name, then a fixed text, is cut
    // to kErrorCap, and follows that message's part events.
    if (const Json* err = object_at(data, "error")) {
      std::optional<std::string> text;
      if (const Json* d = object_at(*err, "data")) text = text_at(*d, "message");
      if (!text) text = text_at(*err, "name");
      SessionEvent e;
      e.kind = EventKind::Error;
      e.ts = ts;
      e.text = cut_chars(text.value_or("The model returned an error"), kErrorCap);
      e.is_error = true;
      out.events.push_back(std::move(e));
    }
  }

  if (!rows.todos.empty()) {
    Json plan = Json::array();
    for (const auto& t : rows.todos) {
      Json item = Json::object();
      item["content"] = t.content;
      item["status"] = t.status;
      plan.push_back(std::move(item));
    }
    SessionEvent e;
    e.kind = EventKind::Todo;
    e.tool = "todowrite";
    e.data = std::move(plan);
    out.events.push_back(std::move(e));
  }

  SessionSummary& s = out.summary;
  s.title = cut_chars(rows.title, kTitleCap);
  // An empty directory leaves cwd unset; one over kMaxFolderBytes gets nullopt from folder_field.
  if (!rows.directory.empty()) s.cwd = folder_field(rows.directory);
  s.started = ms_to_rfc3339(rows.time_created);
  s.updated = rows.time_updated;
  if (model) s.model = name_field(*model);
  return out;
}

tl::expected<ParsedSession, std::string> read_opencode_session(std::string_view db_id) {
  // Only a successful read is interpreted; an error from read_database_rows passes through map
  // unchanged.
  return read_database_rows(db_id, read_opencode).map([](const OpencodeRows& rows) {
    InterpretedRows r = interpret_opencode_rows(rows);
    return finish_session(std::move(r.summary), std::move(r.events), r.touched);
  });
}

}  // namespace zelto
