#include "sessions/readers/databases.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <system_error>

#include "sessions/readers/cursor.hpp"
#include "sessions/readers/no_reader.hpp"
#include "sessions/readers/opencode.hpp"
#include "util/sat.hpp"
#include "util/text.hpp"

namespace zelto {

namespace {

constexpr std::size_t kListedPerDatabase = 40;
constexpr std::string_view kComposerPrefix = "composerData:";

// The composer records are the keys from "composerData:" up to
// "composerData;", found through the key index without reading a value,
// the most recently written first: a record rewritten takes the highest row
// number.
constexpr std::string_view kCursorComposerKeysSql =
    "SELECT key FROM cursorDiskKV WHERE key >= 'composerData:' AND key < 'composerData;' "
    "ORDER BY rowid DESC";
// A table made WITHOUT ROWID keeps no order of writing: its keys in reverse
// key order.
constexpr std::string_view kCursorComposerKeysByKeySql =
    "SELECT key FROM cursorDiskKV WHERE key >= 'composerData:' AND key < 'composerData;' "
    "ORDER BY key DESC";
constexpr std::string_view kCursorComposerCountSql =
    "SELECT count(*) FROM cursorDiskKV WHERE key >= 'composerData:' AND key < 'composerData;'";
// One composer's update time and message count. A value that is not JSON
// would make the JSON functions fail, so it is tested first and reads as a
// record without messages.
constexpr std::string_view kCursorComposerSql =
    "SELECT "
    "CASE WHEN json_valid(v) THEN coalesce(json_extract(v, '$.lastUpdatedAt'), "
    "json_extract(v, '$.createdAt'), 0) ELSE 0 END, "
    "CASE WHEN json_valid(v) THEN coalesce(json_array_length(v, '$.fullConversationHeadersOnly'), 0) "
    "+ coalesce(json_array_length(v, '$.conversation'), 0) ELSE 0 END "
    "FROM (SELECT CAST(value AS TEXT) AS v FROM cursorDiskKV WHERE key = ?1 LIMIT 1)";

// OpenCode's sessions by row number, the newest made first, then each one's
// id, update time and whether it has no parent.
constexpr std::string_view kOpencodeRowsSql = "SELECT rowid FROM session ORDER BY rowid DESC";
constexpr std::string_view kOpencodeCountSql = "SELECT count(*) FROM session";
constexpr std::string_view kOpencodeSessionSql =
    "SELECT id, time_updated, parent_id IS NULL FROM session WHERE rowid = ?1";

// Finds the handles (column 0 of `st`, their bytes as stored) into
// records.found. Fails when the query cannot be started; one that ends
// early leaves the listing cut, or bounded when the statement's row bound
// ended it, the records then counted by `count_sql`.
tl::expected<void, std::string> find_records(const SqlDatabase& db, SqlStatement& st, std::string_view count_sql,
                                             DatabaseRecords& records) {
  std::vector<std::string> found;
  auto step = st.step();
  if (step == SqlStatement::Step::Error) return tl::make_unexpected(db.error_text());
  for (; step == SqlStatement::Step::Row; step = st.step()) found.push_back(st.column_bytes(0));
  records.bounded = false;
  records.held.reset();
  if (step == SqlStatement::Step::Error) {
    if (st.at_bound()) {
      records.bounded = true;
      if (auto count = db.prepare(count_sql); count && count->step() == SqlStatement::Step::Row) {
        const std::int64_t n = count->column_int(0);
        if (n >= 0 && static_cast<std::uint64_t>(n) >= found.size()) records.held = static_cast<std::uint64_t>(n);
      }
      // Exactly as many records as the bound: every one was found.
      if (records.held && *records.held == found.size()) {
        records.bounded = false;
        records.held.reset();
      }
    } else {
      records.cut = true;
    }
  }
  records.found = std::move(found);
  return {};
}

// Reads every found record not tried yet with `read_one`, which binds the
// handle to `st`, steps once and gives the record, or nothing for a record
// that cannot be read. The time limit (or `more`) ends the reading.
template <class ReadOne>
void read_records(const SqlDatabase& db, DatabaseRecords& records, const KeepReading& more,
                  ReadOne&& read_one) {
  for (const std::string& handle : records.found) {
    if (records.read.count(handle) || records.skipped.count(handle)) continue;
    if (db.out_of_time() || (more && !more())) {
      records.cut = true;
      return;
    }
    bool for_now = false;
    std::optional<ListedRecord> got = read_one(handle, for_now);
    if (got) {
      records.read.emplace(handle, std::move(*got));
    } else if (for_now) {
      records.cut = true;  // tried again by a later listing
      return;
    } else {
      records.skipped.insert(handle);
    }
  }
}

// The ids of a database's listing: the path, "#" and each key.
DatabaseList ids_of(const fs::path& database, const DatabaseRecords& records) {
  DatabaseList out;
  for (auto& key : records.newest_keys(kListedPerDatabase)) out.ids.push_back(database_session_id(database, key));
  out.note = records.note();
  return out;
}

// Queries the source's database, going on from `records`; the database's
// error when it could not be read at all.
tl::expected<void, std::string> query_records(std::string_view source, const fs::path& database,
                                              DatabaseRecords& records, const KeepReading& more) {
  const auto run = [&](const SqlDatabase& db) {
    return source == "cursor" ? query_cursor_composers(db, records, more)
                              : query_opencode_sessions(db, records, more);
  };
  return read_database(database, run);
}

// The note of a database that could not be read: "incomplete: nothing read
// (why)", the reason as one lower-case clause.
std::string nothing_read(std::string why) {
  while (!why.empty() && (why.back() == '.' || why.back() == ' ')) why.pop_back();
  if (why.empty()) why = "the database could not be read";
  if (why.size() > 1 && why[0] >= 'A' && why[0] <= 'Z' && !(why[1] >= 'A' && why[1] <= 'Z')) why[0] = static_cast<char>(why[0] - 'A' + 'a');
  return "incomplete: nothing read (" + why + ")";
}

bool escaped_in_id(unsigned char c, bool utf8) {
  return c == '%' || c == '#' || c < 0x20 || c == 0x7f || (!utf8 && c >= 0x80);
}

}  // namespace

tl::expected<void, std::string> readable_tables(const SqlDatabase& db, std::initializer_list<std::string_view> names) {
  // The schema is read first: a file that is no database fails here.
  if (auto schema = db.prepare("SELECT 1 FROM sqlite_schema LIMIT 1"); !schema) {
    if (db.error_text() == sqlite3_errstr(SQLITE_NOTADB)) return tl::make_unexpected(std::string(kNotADatabase));
    return tl::make_unexpected(schema.error());
  }
  if (!db.real_tables(names)) return tl::make_unexpected(std::string(kNotReadable));
  return {};
}

std::size_t DatabaseRecords::read_count() const {
  std::size_t n = 0;
  for (const auto& h : found) n += read.count(h);
  return n;
}

std::optional<std::string> DatabaseRecords::note() const {
  const std::size_t n = read_count();
  if (n >= found.size() && !cut && !bounded) return std::nullopt;
  if (bounded && !held) return "incomplete: " + std::to_string(n) + " of more than " + std::to_string(found.size()) + " read";
  const std::uint64_t of = bounded ? *held : found.size();
  return "incomplete: " + std::to_string(n) + " of " + std::to_string(of) + " read";
}

std::string database_session_id(const fs::path& database, std::string_view key) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const bool utf8 = valid_utf8(key);
  std::string id = database.native() + "#";
  id.reserve(id.size() + key.size());
  for (const char ch : key) {
    const auto c = static_cast<unsigned char>(ch);
    if (escaped_in_id(c, utf8)) {
      id += '%';
      id += kHex[c >> 4];
      id += kHex[c & 15];
    } else {
      id += ch;
    }
  }
  return id;
}

std::string database_key(std::string_view written) {
  const auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string key;
  key.reserve(written.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    if (written[i] == '%' && i + 2 < written.size() && digit(written[i + 1]) >= 0 && digit(written[i + 2]) >= 0) {
      key += static_cast<char>(digit(written[i + 1]) * 16 + digit(written[i + 2]));
      i += 2;
    } else {
      key += written[i];
    }
  }
  return key;
}

std::vector<std::string> DatabaseRecords::newest_keys(std::size_t count) const {
  std::vector<const ListedRecord*> rows;
  for (const auto& h : found) {
    const auto it = read.find(h);
    if (it != read.end() && it->second.listed) rows.push_back(&it->second);
  }
  std::sort(rows.begin(), rows.end(), [](const ListedRecord* a, const ListedRecord* b) {
    return a->updated != b->updated ? a->updated > b->updated : a->key < b->key;
  });
  if (rows.size() > count) rows.resize(count);
  std::vector<std::string> keys;
  keys.reserve(rows.size());
  for (const auto* r : rows) keys.push_back(r->key);
  return keys;
}

fs::path cursor_database_path(const fs::path& roaming) {
  return roaming / "Cursor" / "User" / "globalStorage" / "state.vscdb";
}

fs::path opencode_database_path(const fs::path& profile, const std::optional<fs::path>& data_home) {
  if (data_home && data_home->is_absolute()) {
    fs::path own = *data_home / "opencode" / "opencode.db";
    if (is_database_file(own)) return own;
  }
  return profile / ".local" / "share" / "opencode" / "opencode.db";
}

fs::path opencode_database_path(const fs::path& profile) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  return opencode_database_path(profile, xdg && *xdg ? std::optional<fs::path>(xdg) : std::nullopt);
}

FileStamp database_stamp(std::string_view id_or_path) {
  const auto split = split_database_id(id_or_path);
  const std::string path = split ? split->first : std::string(id_or_path);
  const FileStamp db = file_stamp(path);
  const FileStamp wal = file_stamp(path + "-wal");
  return {std::max(db.modified, wal.modified), sat_add(db.size, wal.size)};
}

tl::expected<void, std::string> query_cursor_composers(const SqlDatabase& db, DatabaseRecords& records,
                                                       const KeepReading& more) {
  if (auto tables = readable_tables(db, {"cursorDiskKV"}); !tables) return tables;
  auto keys = db.prepare(kCursorComposerKeysSql);
  if (!keys) keys = db.prepare(kCursorComposerKeysByKeySql);
  if (!keys) return tl::make_unexpected(keys.error());
  if (auto found = find_records(db, *keys, kCursorComposerCountSql, records); !found) return found;
  auto st = db.prepare(kCursorComposerSql);
  if (!st) return tl::make_unexpected(st.error());
  read_records(db, records, more, [&](const std::string& key, bool& for_now) -> std::optional<ListedRecord> {
    st->reset();
    if (key.size() < kComposerPrefix.size() || !st->bind_text(1, key)) return std::nullopt;
    const auto step = st->step();
    if (step != SqlStatement::Step::Row) {
      for_now = step == SqlStatement::Step::Error && db.failed_for_now();
      return std::nullopt;
    }
    return ListedRecord{key.substr(kComposerPrefix.size()), st->column_int(0), st->column_int(1) > 0};
  });
  return {};
}

tl::expected<void, std::string> query_opencode_sessions(const SqlDatabase& db, DatabaseRecords& records,
                                                        const KeepReading& more) {
  if (auto tables = readable_tables(db, {"session"}); !tables) return tables;
  auto rows = db.prepare(kOpencodeRowsSql);
  if (!rows) return tl::make_unexpected(rows.error());
  if (auto found = find_records(db, *rows, kOpencodeCountSql, records); !found) return found;
  auto st = db.prepare(kOpencodeSessionSql);
  if (!st) return tl::make_unexpected(st.error());
  read_records(db, records, more, [&](const std::string& row, bool& for_now) -> std::optional<ListedRecord> {
    st->reset();
    std::int64_t number = 0;
    const auto [end, ec] = std::from_chars(row.data(), row.data() + row.size(), number);
    if (ec != std::errc() || end != row.data() + row.size() || !st->bind_int(1, number)) return std::nullopt;
    const auto step = st->step();
    if (step != SqlStatement::Step::Row) {
      for_now = step == SqlStatement::Step::Error && db.failed_for_now();
      return std::nullopt;
    }
    return ListedRecord{st->column_bytes(0), st->column_int(1), st->column_int(2) != 0};
  });
  return {};
}

DatabaseListing::Cell& DatabaseListing::cell(const std::string& key) {
  std::lock_guard lock(cells_mu_);
  auto& slot = cells_[key];
  if (!slot) slot = std::make_unique<Cell>();
  return *slot;
}

DatabaseList DatabaseListing::listing(std::string_view source, const fs::path& database) {
  if (source != "cursor" && source != "opencode") return {};
  const std::string key = std::string(source) + "|" + database.native();
  if (!is_database_file(database)) {
    // What an earlier listing said no longer holds.
    std::lock_guard lock(cells_mu_);
    notes_.erase(key);
    return {};
  }
  const FileStamp stamp = database_stamp(database.native());
  Cell& c = cell(key);
  // Held through the query: two scans never query one database at once, and
  // the second one returns the first one's list.
  std::lock_guard lock(c.mu);
  const auto now = clock_();
  if (c.filled) {
    // A cut listing is held only for kDatabaseReuse.
    if ((c.stamp == stamp && !c.records.cut) || now - c.queried_at < kDatabaseReuse) return c.list;
  }
  ++queries_;
  // A cut listing of the same database goes on where it stopped.
  DatabaseRecords records;
  if (c.filled && c.records.cut && c.stamp == stamp) records = std::move(c.records);
  records.cut = false;
  std::size_t budget = read_limit_;
  KeepReading more;
  if (budget) more = [&budget] { return budget-- > 0; };
  const auto queried = query_records(source, database, records, more);
  if (!queried) records = {};
  c.list = ids_of(database, records);
  if (!queried) c.list.note = nothing_read(queried.error());
  // Only what a cut listing read is kept, to go on from.
  if (records.cut) {
    c.records = std::move(records);
  } else {
    c.records = {};
  }
  c.stamp = stamp;
  c.queried_at = now;
  c.filled = true;
  {
    std::lock_guard notes(cells_mu_);
    if (c.list.note) {
      notes_[key] = *c.list.note;
    } else {
      notes_.erase(key);
    }
  }
  return c.list;
}

std::optional<std::string> DatabaseListing::note(std::string_view source, const fs::path& database) const {
  // A database replaced by a folder (or removed) since its last listing has
  // no note of its own.
  if (!is_database_file(database)) return std::nullopt;
  std::lock_guard lock(cells_mu_);
  const auto it = notes_.find(std::string(source) + "|" + database.native());
  if (it == notes_.end()) return std::nullopt;
  return it->second;
}

DatabaseListing& database_listing() {
  static DatabaseListing listing;
  return listing;
}

std::vector<std::string> list_database_sessions(std::string_view source, const fs::path& database) {
  return database_listing().list(source, database);
}

DatabaseList database_session_listing(std::string_view source, const fs::path& database) {
  return database_listing().listing(source, database);
}

tl::expected<ParsedSession, std::string> read_database_session(std::string_view source,
                                                               std::string_view db_id) {
  if (source == "cursor") return read_cursor_session(db_id);
  if (source == "opencode") return read_opencode_session(db_id);
  return no_reader_for(source);
}

}  // namespace zelto
