// A small wrapper over the SQLite C API for reading other programs'
// databases: connections are opened read-only (never for writing), values are
// always bound as parameters, and a column of any storage class reads
// without failing.
//
// The databases come from outside, so every connection is bounded: its
// queries share a time limit from the moment it opens, no value may be
// larger than kMaxSqlValueBytes, a statement yields at most kMaxSqlRows rows
// and kMaxSqlBytes bytes of text, the schema's own SQL (views, triggers,
// generated columns) may call only harmless functions, and a lock is waited
// on for 400 ms at most.
#pragma once

#include <tl/expected.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "sessions/readers/model.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace zelto {

// The largest text or blob a query may read or make.
inline constexpr int kMaxSqlValueBytes = 32 << 20;
// The most rows, and bytes of column text, one statement hands out; past
// either its rows end as they do after an error.
inline constexpr std::uint64_t kMaxSqlRows = 100000;
inline constexpr std::uint64_t kMaxSqlBytes = std::uint64_t{256} << 20;
// How long the queries of one connection may run in all.
inline constexpr std::chrono::milliseconds kSqlTimeLimit{5000};

class SqlStatement {
 public:
  enum class Step { Row, Done, Error };

  SqlStatement() = default;
  explicit SqlStatement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  SqlStatement(SqlStatement&& o) noexcept
      : stmt_(std::exchange(o.stmt_, nullptr)), rows_(o.rows_), bytes_(o.bytes_) {}
  SqlStatement& operator=(SqlStatement&& o) noexcept;
  SqlStatement(const SqlStatement&) = delete;
  SqlStatement& operator=(const SqlStatement&) = delete;
  ~SqlStatement();

  // Binds a text (an integer) to the 1-based parameter; false when SQLite
  // refuses it.
  bool bind_text(int index, std::string_view text);
  bool bind_int(int index, std::int64_t value);
  // Makes the statement ready to run again (its bindings kept), its bounds
  // on rows and bytes counted anew.
  void reset();
  // The next row; Error also once the statement handed out kMaxSqlRows rows
  // or kMaxSqlBytes bytes of text.
  Step step();
  // Whether the statement has handed out kMaxSqlRows rows or kMaxSqlBytes
  // bytes of text: its next step fails for that bound, not for the database.
  bool at_bound() const { return rows_ >= kMaxSqlRows || bytes_ >= kMaxSqlBytes; }

  // The column as text by its storage class: text and blob give their bytes
  // with invalid UTF-8 replaced, an integer its decimal digits, null and
  // real the empty text; a column past the last gives the empty text.
  std::string column_text(int col) const;
  // The same, but a text or blob gives its bytes exactly as stored, valid
  // UTF-8 or not: for a key that is looked up again.
  std::string column_bytes(int col) const;
  // The column's integer, 0 when it does not hold an SQL integer.
  std::int64_t column_int(int col) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
  std::uint64_t rows_ = 0;
  mutable std::uint64_t bytes_ = 0;
};

class SqlDatabase {
 public:
  SqlDatabase() = default;
  SqlDatabase(SqlDatabase&& o) noexcept
      : db_(std::exchange(o.db_, nullptr)), deadline_(std::move(o.deadline_)) {}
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

  // Whether each name is an ordinary table of the database: not a view, not
  // a virtual table, not missing. The readers query only such tables.
  bool real_tables(std::initializer_list<std::string_view> names) const;

  // Sets the time the connection's queries may still run, from now (tests).
  void set_time_limit(std::chrono::milliseconds limit);
  // Whether the connection's time is up.
  bool out_of_time() const;
  // Whether the last failure may pass when the query runs again later: the
  // time limit, a lock another connection held, an interruption. A value too
  // large to read or a damaged page fails again.
  bool failed_for_now() const;

 private:
  explicit SqlDatabase(sqlite3* db);
  static tl::expected<SqlDatabase, std::string> open(const std::string& name, int flags);
  sqlite3* db_ = nullptr;
  // Read by SQLite's progress handler, so it keeps its address when the
  // connection object moves.
  std::unique_ptr<std::chrono::steady_clock::time_point> deadline_;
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
// on an immutable one; the second failure is returned.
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
