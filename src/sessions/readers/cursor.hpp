// Cursor sessions: one composer's records in Cursor's key-value state
// database and how they read as a session.
#pragma once

#include <tl/expected.hpp>

#include <map>
#include <string>
#include <string_view>

#include "sessions/readers/databases.hpp"
#include "sessions/readers/model.hpp"
#include "sessions/readers/sqlite.hpp"

namespace zelto {

struct CursorRows {
  std::string composer;
  // Bubble id (the key after "bubbleId:<composer id>:") to its stored value.
  std::map<std::string, std::string> bubbles;
};

// The composer record and its bubble records; fails with the database's
// error when the composer key is missing or a query cannot start.
tl::expected<CursorRows, std::string> read_cursor(const SqlDatabase& db, std::string_view composer_id);

// Fails only when the composer text is not JSON.
tl::expected<InterpretedRows, std::string> interpret_cursor_rows(const CursorRows& rows);

// One Cursor session by its id "database path#composer id".
tl::expected<ParsedSession, std::string> read_cursor_session(std::string_view db_id);

}  // namespace zelto
