// The two assistants that keep their sessions in SQLite databases (Cursor
// and OpenCode): where the databases lie, their stamp, the listing of their
// sessions with its small cache, and loading one session by its id
// "database path#record key".
#pragma once

#include <tl/expected.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/readers/model.hpp"
#include "sessions/readers/file_stamp.hpp"
#include "sessions/readers/sqlite.hpp"

namespace zelto {

namespace fs = std::filesystem;

// The caps (in characters) of the texts the database interpretations keep.
namespace database_caps {
inline constexpr std::size_t kUserCap = 10000;
inline constexpr std::size_t kAssistantCap = 8000;
inline constexpr std::size_t kResultCap = 1200;
inline constexpr std::size_t kErrorCap = 600;
inline constexpr std::size_t kTitleCap = 90;
}  // namespace database_caps

// Why a database whose tables are not all ordinary tables is not read.
inline constexpr std::string_view kNotReadable = "The database does not hold the tables Zelto reads.";
// Why a file that SQLite does not take for a database is not read.
inline constexpr std::string_view kNotADatabase = "The file is not a database.";

// Whether each name is an ordinary table of the database
// (SqlDatabase::real_tables); else the sentence that says why it is not
// read: the file is not a database, its schema cannot be read (SQLite's
// error), or it does not hold the tables.
tl::expected<void, std::string> readable_tables(const SqlDatabase& db, std::initializer_list<std::string_view> names);

// What a database interpretation hands to finish_session.
struct InterpretedRows {
  SessionSummary summary;
  std::vector<SessionEvent> events;
  std::vector<std::string> touched;
};

// roaming/Cursor/User/globalStorage/state.vscdb
fs::path cursor_database_path(const fs::path& roaming);
// OpenCode keeps its database under $XDG_DATA_HOME when that is set: the
// database there (when `data_home` is an absolute folder holding one), else
// profile/.local/share/opencode/opencode.db.
fs::path opencode_database_path(const fs::path& profile, const std::optional<fs::path>& data_home);
// The same with $XDG_DATA_HOME of the environment.
fs::path opencode_database_path(const fs::path& profile);

// The newer modification time and the summed size of the database and its
// "-wal" file. Takes a database id (split at its last "#") or a plain path.
FileStamp database_stamp(std::string_view id_or_path);

// A session's id: the database path, "#" and the record's key, the key
// written so that it holds no "#" and reads as UTF-8 whatever its bytes: "%",
// "#" and control bytes as "%XX", and every byte from 0x80 up as well when
// the key is not valid UTF-8. database_key() gives the key's bytes back.
std::string database_session_id(const fs::path& database, std::string_view key);
std::string database_key(std::string_view written);

// One record of a database's listing, as read: the session's key (the
// composer id, the OpenCode session id), its update time, and whether it
// makes a listed session (a composer with messages, a session without a
// parent).
struct ListedRecord {
  std::string key;
  std::int64_t updated = 0;
  bool listed = false;
};

// What a listing read of a database's records. The records are found first
// by a handle that reads nothing large (Cursor: the record's key; OpenCode:
// its row id), newest written first, then read one at a time: a record that
// cannot be read (a value over kMaxSqlValueBytes, a damaged page) is skipped
// alone, and the time limit ends the reading, which is then cut. A listing
// that goes on from a cut one reads only the records it has not tried.
//
// At most kMaxSqlRows handles are found (the newest written): past them the
// listing is `bounded`, which no later listing of the same database can
// change, and the records the database holds are counted for its note.
struct DatabaseRecords {
  std::vector<std::string> found;                // handles, newest written first
  std::map<std::string, ListedRecord> read;      // by handle
  std::set<std::string> skipped;                 // handles whose record could not be read
  bool cut = false;                              // records were left untried, for now
  bool bounded = false;                          // records past the row bound were not found
  std::optional<std::uint64_t> held;             // the records the database holds, when bounded

  std::size_t read_count() const;
  // "incomplete: N of M read" when fewer records were read than the
  // database holds (M: those found, or counted when the listing is bounded;
  // "more than" the found ones when the count did not finish).
  std::optional<std::string> note() const;
  // The listed records' keys, most recently updated first (equal times by
  // key), at most `count`.
  std::vector<std::string> newest_keys(std::size_t count) const;
};

// Asked before each record is read: false ends the reading as the time
// limit does (an empty function never does).
using KeepReading = std::function<bool()>;

// Reads Cursor's composer records into `records` (see DatabaseRecords). A
// value that is not JSON reads as a record without messages. Fails when the
// records cannot be found (the query cannot be prepared or started).
tl::expected<void, std::string> query_cursor_composers(const SqlDatabase& db, DatabaseRecords& records,
                                                       const KeepReading& more = {});
// The same for OpenCode's sessions.
tl::expected<void, std::string> query_opencode_sessions(const SqlDatabase& db, DatabaseRecords& records,
                                                        const KeepReading& more = {});

// One database's listing: its session ids, and the note of a listing that
// read fewer records than the database holds ("incomplete: N of M read") or
// could not read the database at all ("incomplete: nothing read (why)").
struct DatabaseList {
  std::vector<std::string> ids;
  std::optional<std::string> note;
};

// How long what was read of a database serves whatever its stamp: a
// database that changes all the time (a session being written) is queried
// at most once in this time, for its listing and for each session read.
inline constexpr std::chrono::seconds kDatabaseReuse{20};

// The database ids of a database's sessions, at most 40, kept per database:
// an unchanged database is never queried again, and a changed one only once
// kDatabaseReuse has passed since its last query. A listing that the time
// limit cut is not kept as complete: kDatabaseReuse later it is queried
// again, going on with the records it had not read while the database is
// unchanged. A listing that the row bound left incomplete is kept like a
// complete one: querying the unchanged database again would find the same
// records.
class DatabaseListing {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit DatabaseListing(Clock clock = std::chrono::steady_clock::now) : clock_(std::move(clock)) {}

  // `source` is "cursor" or "opencode"; any other gives nothing. A database
  // path that is not a regular file gives nothing and is not remembered.
  DatabaseList listing(std::string_view source, const fs::path& database);
  // The ids of listing().
  std::vector<std::string> list(std::string_view source, const fs::path& database) {
    return listing(source, database).ids;
  }
  // The note of the database's last listing, without querying or waiting
  // for a query in progress.
  std::optional<std::string> note(std::string_view source, const fs::path& database) const;

  // How many times a database was queried (for tests and benchmarks).
  std::uint64_t queries() const { return queries_; }
  // Each query reads at most this many records, as if its time ran out
  // after them; 0: no such bound (tests).
  void set_read_limit(std::size_t records) { read_limit_ = records; }

 private:
  struct Cell {
    std::mutex mu;
    bool filled = false;
    FileStamp stamp;
    std::chrono::steady_clock::time_point queried_at;
    DatabaseList list;
    DatabaseRecords records;  // what a cut listing read, to go on from
  };
  Cell& cell(const std::string& key);

  Clock clock_;
  mutable std::mutex cells_mu_;
  std::map<std::string, std::unique_ptr<Cell>> cells_;
  // The notes of the last listings, by cell key; under cells_mu_ only.
  std::map<std::string, std::string> notes_;
  std::atomic<std::uint64_t> queries_{0};
  std::atomic<std::size_t> read_limit_{0};
};

// The process-wide listing that the scan uses.
DatabaseListing& database_listing();

// Lists one database source through the process-wide listing.
std::vector<std::string> list_database_sessions(std::string_view source, const fs::path& database);
DatabaseList database_session_listing(std::string_view source, const fs::path& database);

// Splits the id, checks that the database is a regular file and runs
// `reader(db, key)` through the plain and then the immutable connection.
template <class Reader>
auto read_database_rows(std::string_view db_id, Reader&& reader)
    -> decltype(reader(std::declval<const SqlDatabase&>(), std::string_view())) {
  const auto split = split_database_id(db_id);
  if (!split) return tl::make_unexpected(std::string("The session id names no database record."));
  const fs::path path(split->first);
  if (!is_database_file(path)) return tl::make_unexpected(std::string("The database is not a file."));
  const std::string key = database_key(split->second);
  return read_database(path, [&](const SqlDatabase& db) { return reader(db, key); });
}

// One session of a database source ("cursor" or "opencode") by its id.
tl::expected<ParsedSession, std::string> read_database_session(std::string_view source,
                                                               std::string_view db_id);

}  // namespace zelto
