// A small wrapper over the SQLite C API for reading other programs'
// databases: connections are opened read-only (never for writing), values are
// always bound as parameters, and a column of any storage class reads
// without failing.
#pragma once

#include <tl/expected.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "sessions/model.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace zelto {

class SqlStatement {
 public:
  enum class Step { Row, Done, Error };

  SqlStatement() = default;
  explicit SqlStatement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  SqlStatement(SqlStatement&& o) noexcept : stmt_(std::exchange(o.stmt_, nullptr)) {}
  SqlStatement& operator=(SqlStatement&& o) noexcept;
  SqlStatement(const SqlStatement&) = delete;
  SqlStatement& operator=(const SqlStatement&) = delete;
  ~SqlStatement();

  // Binds a text to the 1-based parameter; false when SQLite refuses it.
  bool bind_text(int index, std::string_view text);
  Step step();

  // The column as text by its storage class: text and blob give their bytes
  // with invalid UTF-8 replaced, an integer its decimal digits, null and
  // real the empty text; a column past the last gives the empty text.
  std::string column_text(int col) const;
  // The column's integer, 0 when it does not hold an SQL integer.
  std::int64_t column_int(int col) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

class SqlDatabase {
 public:
  SqlDatabase() = default;
  SqlDatabase(SqlDatabase&& o) noexcept : db_(std::exchange(o.db_, nullptr)) {}
  SqlDatabase& operator=(SqlDatabase&& o) noexcept;
  SqlDatabase(const SqlDatabase&) = delete;
  SqlDatabase& operator=(const SqlDatabase&) = delete;
  ~SqlDatabase();

  // The database file by its path, read-only, waiting at most 400 ms for a
  // lock held by another connection.
  static tl::expected<SqlDatabase, std::string> open_read_only(const std::filesystem::path& path);
  // The same file as an immutable URI: read without taking any lock, for a
  // database that its writer keeps locked.
  static tl::expected<SqlDatabase, std::string> open_immutable(const std::filesystem::path& path);

  tl::expected<SqlStatement, std::string> prepare(std::string_view sql) const;
  std::string error_text() const;

 private:
  explicit SqlDatabase(sqlite3* db) : db_(db) {}
  static tl::expected<SqlDatabase, std::string> open(const std::string& name, int flags);
  sqlite3* db_ = nullptr;
};

// The URI of the immutable open: "file:///", the path without its leading
// "/" characters, then "?immutable=1". "%", "?" and "#" and every byte that
// is not printable ASCII are percent-escaped, so the URI names exactly the
// file. The Windows style turns "\" into "/" first.
std::string immutable_uri(std::string_view path, PathStyle style = PathStyle::Posix);

// Steps through the statement's rows, calling `row` with the statement for
// each. False when the first step fails (the query could not be started); an
// error on a later step ends the rows, keeping those read before it.
template <class Row>
bool for_each_row(SqlStatement& st, Row&& row) {
  auto s = st.step();
  if (s == SqlStatement::Step::Error) return false;
  for (; s == SqlStatement::Step::Row; s = st.step()) row(st);
  return true;
}

// Runs `read` (a function of an open SqlDatabase giving a tl::expected) on a
// plain read-only connection and, when that open or the read fails, once more
// on an immutable one; the second failure is the answer.
template <class Read>
auto read_database(const std::filesystem::path& path, Read&& read) -> decltype(read(std::declval<const SqlDatabase&>())) {
  if (auto db = SqlDatabase::open_read_only(path)) {
    auto result = read(*db);
    if (result) return result;
  }
  auto db = SqlDatabase::open_immutable(path);
  if (!db) return tl::make_unexpected(db.error());
  return read(*db);
}

// Whether the path names a regular file (links followed); a named pipe, a
// folder or a missing entry is never opened as a database.
bool is_database_file(const std::filesystem::path& path);

}  // namespace zelto
