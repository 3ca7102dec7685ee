// OpenCode sessions: the rows of one session in OpenCode's database and how
// they read as a session.
#pragma once

#include <tl/expected.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/readers/model.hpp"
#include "sessions/readers/databases.hpp"
#include "sessions/readers/sqlite.hpp"

namespace zelto {

struct OpencodeMessageRow {
  std::string id;
  std::string data;
  std::int64_t time_created = 0;
};

struct OpencodePartRow {
  std::string message_id;
  std::string data;
};

struct OpencodeTodoRow {
  std::string content;
  std::string status;
};

struct OpencodeRows {
  std::string title;
  std::string directory;
  std::int64_t time_created = 0;
  std::int64_t time_updated = 0;
  std::vector<OpencodeMessageRow> messages;
  std::vector<OpencodePartRow> parts;
  std::vector<OpencodeTodoRow> todos;
};

// The rows of the session `key`; fails with the database's error when the
// session row is missing or the message and part queries cannot start. A
// database without the todo table gives no todos.
tl::expected<OpencodeRows, std::string> read_opencode(const SqlDatabase& db, std::string_view key);

InterpretedRows interpret_opencode_rows(const OpencodeRows& rows);

// One OpenCode session by its id "database path#session id": read through
// the plain and then the immutable connection, interpreted and finished.
tl::expected<ParsedSession, std::string> read_opencode_session(std::string_view db_id);

}  // namespace zelto
