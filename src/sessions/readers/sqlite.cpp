/*
 * Implements the bounded SQLite wrapper. Every connection passes through open, which sets the
 * untrusted schema, the value length limit and a progress handler that reads the heap-held
 * deadline before anything reads the schema; open_read_only adds a busy timeout, and
 * open_immutable passes an absolute-path URI. prepare wraps each compiled statement in an
 * SqlStatement that owns it, and step refuses to go past the row and byte counts that the column
 * readers grow. real_tables, immutable_uri and is_database_file serve the readers' choice of what
 * to open and query.
 */
#include "sessions/readers/sqlite.hpp"

#include <sqlite3.h>
#include <sys/stat.h>

#include "util/text.hpp"

namespace zelto {

namespace {

// Given to sqlite3_busy_timeout by open_read_only; the immutable open does not use it.
constexpr int kBusyTimeoutMs = 400;

constexpr int kProgressSteps = 1000;

// SQLite calls this every kProgressSteps virtual machine steps of a
// statement; a non-zero return interrupts it.
int past_deadline(void* deadline) {
  // The pointer is the heap time_point owned by SqlDatabase; an interrupted statement fails with
  // SQLITE_INTERRUPT, which failed_for_now counts as passing.
  return std::chrono::steady_clock::now() >
         *static_cast<const std::chrono::steady_clock::time_point*>(deadline);
}

}  // namespace

// Finalizes its own statement first (finalizing null does nothing) and carries the counts over, so
// the bounds keep counting across the move.
SqlStatement& SqlStatement::operator=(SqlStatement&& o) noexcept {
  if (this != &o) {
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(o.stmt_, nullptr);
    rows_ = o.rows_;
    bytes_ = o.bytes_;
  }
  return *this;
}

SqlStatement::~SqlStatement() { sqlite3_finalize(stmt_); }

// SQLITE_TRANSIENT has SQLite copy the text, so `text` need not outlive the call; a statement with
// no handle binds nothing.
bool SqlStatement::bind_text(int index, std::string_view text) {
  return stmt_ && sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                      SQLITE_UTF8) == SQLITE_OK;
}

bool SqlStatement::bind_int(int index, std::int64_t value) {
  return stmt_ && sqlite3_bind_int64(stmt_, index, value) == SQLITE_OK;
}

void SqlStatement::reset() {
  if (stmt_) sqlite3_reset(stmt_);
  rows_ = 0;
  bytes_ = 0;
}

// The bounds are checked before SQLite is asked: after 100000 rows the next call returns Error
// without stepping. Only Row advances rows_; bytes_ grows as columns are read.
SqlStatement::Step SqlStatement::step() {
  if (!stmt_) return Step::Error;
  if (rows_ >= kMaxSqlRows || bytes_ >= kMaxSqlBytes) return Step::Error;
  switch (sqlite3_step(stmt_)) {
    case SQLITE_ROW: ++rows_; return Step::Row;
    case SQLITE_DONE: return Step::Done;
    default: return Step::Error;
  }
}

std::string SqlStatement::column_text(int col) const {
  std::string bytes = column_bytes(col);
  if (valid_utf8(bytes)) return bytes;
  return lossy_utf8(bytes);
}

// bytes_ is mutable so this const read can count text and blob bytes toward the statement's bound;
// integers and empty values add nothing.
std::string SqlStatement::column_bytes(int col) const {
  if (!stmt_ || col < 0 || col >= sqlite3_column_count(stmt_)) return {};
  switch (sqlite3_column_type(stmt_, col)) {
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
      // A text is asked for as UTF-8 (a UTF-16 database converts it); a blob
      // gives its bytes as stored.
      const bool text = sqlite3_column_type(stmt_, col) == SQLITE_TEXT;
      const void* data = text ? static_cast<const void*>(sqlite3_column_text(stmt_, col))
                              : sqlite3_column_blob(stmt_, col);
      const int n = sqlite3_column_bytes(stmt_, col);
      if (!data || n <= 0) return {};
      bytes_ += static_cast<std::uint64_t>(n);
      return std::string(static_cast<const char*>(data), static_cast<std::size_t>(n));
    }
    case SQLITE_INTEGER: return std::to_string(sqlite3_column_int64(stmt_, col));
    default: return {};
  }
}

std::int64_t SqlStatement::column_int(int col) const {
  if (!stmt_ || col < 0 || col >= sqlite3_column_count(stmt_)) return 0;
  // No conversion: a real, text or null column reads as 0, not as SQLite would cast it.
  if (sqlite3_column_type(stmt_, col) != SQLITE_INTEGER) return 0;
  return sqlite3_column_int64(stmt_, col);
}

SqlDatabase& SqlDatabase::operator=(SqlDatabase&& o) noexcept {
  if (this != &o) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(o.db_, nullptr);
    deadline_ = std::move(o.deadline_);  // the connection's progress handler points at it
  }
  return *this;
}

SqlDatabase::~SqlDatabase() { sqlite3_close_v2(db_); }

// The one time limit starts here: every query on this connection shares the kSqlTimeLimit counted
// from its opening.
SqlDatabase::SqlDatabase(sqlite3* db)
    : db_(db),
      deadline_(std::make_unique<std::chrono::steady_clock::time_point>(
          std::chrono::steady_clock::now() + kSqlTimeLimit)) {}

void SqlDatabase::set_time_limit(std::chrono::milliseconds limit) {
  *deadline_ = std::chrono::steady_clock::now() + limit;
}

// A moved-from connection has no deadline and counts as out of time.
bool SqlDatabase::out_of_time() const {
  return !deadline_ || std::chrono::steady_clock::now() > *deadline_;
}

bool SqlDatabase::failed_for_now() const {
  if (out_of_time()) return true;
  if (!db_) return false;
  // The low byte is the primary code, so extended codes such as a busy recovery count too.
  switch (sqlite3_errcode(db_) & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_INTERRUPT: return true;
    default: return false;
  }
}

tl::expected<SqlDatabase, std::string> SqlDatabase::open(const std::string& name, int flags) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  SqlDatabase out(db);  // closes a handle that failed to open, too
  if (rc != SQLITE_OK) {
    std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    return tl::make_unexpected(std::move(why));
  }
  // The bounds hold before the schema is first read. A database whose
  // bounds cannot be set is not read at all.
  int trusted = 1;
  // SQLite writes the setting back into `trusted`; a refusal or a read-back other than 0 leaves
  // the schema's functions unrestricted, so the file is not read.
  if (sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, &trusted) != SQLITE_OK || trusted != 0) {
    return tl::make_unexpected(std::string("The database's schema cannot be set as untrusted."));
  }
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxSqlValueBytes);
  // The handler keeps the raw address of the heap time_point, which stays put when the connection
  // object moves.
  sqlite3_progress_handler(db, kProgressSteps, past_deadline, out.deadline_.get());
  return out;
}

tl::expected<SqlDatabase, std::string> SqlDatabase::open_read_only(
    const std::filesystem::path& path) {
  // NOMUTEX opens the connection without its own mutex, so one connection is used by one thread at
  // a time.
  auto db = open(path.native(), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  if (db) sqlite3_busy_timeout(db->db_, kBusyTimeoutMs);  // a failure here is harmless
  return db;
}

tl::expected<SqlDatabase, std::string> SqlDatabase::open_immutable(
    const std::filesystem::path& path) {
  // The URI has no working folder: a relative path is made absolute first.
  std::error_code ec;
  const std::filesystem::path full = std::filesystem::absolute(path, ec);
  return open(immutable_uri((ec ? path : full).native()),
              SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX);
}

tl::expected<SqlStatement, std::string> SqlDatabase::prepare(std::string_view sql) const {
  if (!db_) return tl::make_unexpected(std::string("The database is not open."));
  sqlite3_stmt* stmt = nullptr;
  // Only the first statement of `sql` is compiled; any text after it is ignored.
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  SqlStatement out(stmt);
  if (rc != SQLITE_OK || !stmt) return tl::make_unexpected(error_text());
  return out;
}

bool SqlDatabase::real_tables(std::initializer_list<std::string_view> names) const {
  // Names match without regard to ASCII case, as SQLite resolves them.
  for (std::string_view name : names) {
    // One lookup per name; an empty list returns true.
    auto st = prepare(
        "SELECT type, substr(sql, 1, 64) FROM sqlite_schema WHERE name = ?1 COLLATE NOCASE "
        "AND type IN ('table', 'view')");
    if (!st || !st->bind_text(1, name) || st->step() != SqlStatement::Step::Row) return false;
    const std::string type = st->column_text(0);
    const std::string sql = to_lower(st->column_text(1));
    // The first 64 characters of the CREATE text, lowered, show a virtual table by the word
    // "virtual"; a view fails on its type.
    if (type != "table" || sql.find("virtual") != std::string::npos) return false;
    if (st->step() != SqlStatement::Step::Done) return false;
  }
  return true;
}

std::string SqlDatabase::error_text() const {
  return db_ ? std::string(sqlite3_errmsg(db_)) : std::string("The database is not open.");
}

std::string immutable_uri(std::string_view path, PathStyle style) {
  std::string p(path);
  if (style == PathStyle::Windows) {
    for (char& c : p) {
      if (c == '\\') c = '/';
    }
  }
  std::size_t start = 0;
  while (start < p.size() && p[start] == '/') ++start;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "file:///";
  out.reserve(out.size() + (p.size() - start) * 3 + 12);
  for (std::size_t i = start; i < p.size(); ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    // Escapes byte by byte, so a non-ASCII UTF-8 name becomes several %XX groups.
    if (c == '%' || c == '?' || c == '#' || c <= 0x20 || c >= 0x7f) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += "?immutable=1";
  return out;
}

bool is_database_file(const std::filesystem::path& path) {
  struct stat st {};
  // stat follows links, so a link to a regular file passes; a failed stat gives false.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace zelto
