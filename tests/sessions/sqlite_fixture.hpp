// Building SQLite files for the database reader tests: a writable connection
// of the test's own, statements with bound values, and the tables of the two
// assistants' databases.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <variant>

namespace zelto::testing {

// A value to bind: text, blob, integer, real or NULL.
struct Blob {
  std::string bytes;
};
using SqlValue = std::variant<std::monostate, std::string, Blob, std::int64_t, double>;

class TestDb {
 public:
  explicit TestDb(const std::filesystem::path& path) {
    std::filesystem::create_directories(path.parent_path());
    EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
  }
  ~TestDb() { sqlite3_close_v2(db_); }
  TestDb(const TestDb&) = delete;
  TestDb& operator=(const TestDb&) = delete;

  void exec(const std::string& sql) {
    char* err = nullptr;
    const int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (err ? err : "");
    sqlite3_free(err);
  }
  // Runs one statement with the values bound to ?1, ?2, ...; the result code.
  int run(const std::string& sql, std::initializer_list<SqlValue> values) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
    EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << sqlite3_errmsg(db_);
    if (rc != SQLITE_OK) return rc;
    int i = 1;
    for (const auto& v : values) {
      if (const auto* s = std::get_if<std::string>(&v)) {
        sqlite3_bind_text(st, i, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
      } else if (const auto* b = std::get_if<Blob>(&v)) {
        sqlite3_bind_blob(st, i, b->bytes.data(), static_cast<int>(b->bytes.size()), SQLITE_TRANSIENT);
      } else if (const auto* n = std::get_if<std::int64_t>(&v)) {
        sqlite3_bind_int64(st, i, *n);
      } else if (const auto* d = std::get_if<double>(&v)) {
        sqlite3_bind_double(st, i, *d);
      } else {
        sqlite3_bind_null(st, i);
      }
      ++i;
    }
    rc = sqlite3_step(st);
    sqlite3_finalize(st);
    return rc;
  }
  sqlite3* handle() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// OpenCode's tables with the columns its database has.
inline void create_opencode_tables(TestDb& db, bool with_todo = true) {
  db.exec(
      "CREATE TABLE session (id TEXT PRIMARY KEY, project_id TEXT, parent_id TEXT, slug TEXT, "
      "directory TEXT, title TEXT, version TEXT, time_created INTEGER, time_updated INTEGER);"
      "CREATE TABLE message (id TEXT PRIMARY KEY, session_id TEXT, time_created INTEGER, "
      "time_updated INTEGER, data TEXT);"
      "CREATE TABLE part (id TEXT PRIMARY KEY, message_id TEXT, session_id TEXT, "
      "time_created INTEGER, time_updated INTEGER, data TEXT);"
      "CREATE INDEX message_session_idx ON message(session_id);"
      "CREATE INDEX part_session_idx ON part(session_id);");
  if (with_todo) {
    db.exec(
        "CREATE TABLE todo (session_id TEXT, content TEXT, status TEXT, priority TEXT, "
        "position INTEGER, time_created INTEGER, time_updated INTEGER);");
  }
}

// Cursor's key-value table.
inline void create_cursor_table(TestDb& db) {
  db.exec("CREATE TABLE cursorDiskKV (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB);");
}

}  // namespace zelto::testing
