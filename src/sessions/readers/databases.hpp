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
#include <string>
#include <string_view>
#include <vector>

#include "sessions/model.hpp"
#include "sessions/scan.hpp"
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

// A listed Cursor composer: its id, update time and message count.
struct CursorComposerRow {
  std::string key;
  std::int64_t updated = 0;
  std::int64_t messages = 0;
};

// The composer records of Cursor's database, in key order. A record whose
// value is not JSON reads as having no messages; it never ends the listing.
// Fails when the query cannot be prepared or started.
tl::expected<std::vector<CursorComposerRow>, std::string> query_cursor_composers(const SqlDatabase& db);
// The ids of OpenCode's top-level sessions, most recently updated first, at most 40.
tl::expected<std::vector<std::string>, std::string> query_opencode_sessions(const SqlDatabase& db);

// The database ids of a database's sessions, at most 40, kept per database:
// an unchanged database is never queried again, and a changed one only once
// 20 seconds have passed since its last query.
class DatabaseListing {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit DatabaseListing(Clock clock = std::chrono::steady_clock::now) : clock_(std::move(clock)) {}

  // `source` is "cursor" or "opencode"; any other gives nothing. A database
  // path that is not a regular file gives nothing and is not remembered.
  std::vector<std::string> list(std::string_view source, const fs::path& database);

  // How many times a database was queried (for tests and benchmarks).
  std::uint64_t queries() const { return queries_; }

 private:
  struct Cell {
    std::mutex mu;
    bool filled = false;
    FileStamp stamp;
    std::chrono::steady_clock::time_point queried_at;
    std::vector<std::string> ids;
  };
  Cell& cell(const std::string& key);

  Clock clock_;
  std::mutex cells_mu_;
  std::map<std::string, std::unique_ptr<Cell>> cells_;
  std::atomic<std::uint64_t> queries_{0};
};

// The process-wide listing that the scan uses.
DatabaseListing& database_listing();

// Lists one database source through the process-wide listing.
std::vector<std::string> list_database_sessions(std::string_view source, const fs::path& database);

// Splits the id, checks that the database is a regular file and runs
// `reader(db, key)` through the plain and then the immutable connection.
template <class Reader>
auto read_database_rows(std::string_view db_id, Reader&& reader)
    -> decltype(reader(std::declval<const SqlDatabase&>(), std::string_view())) {
  const auto split = split_database_id(db_id);
  if (!split) return tl::make_unexpected(std::string("The session id names no database record."));
  const fs::path path(split->first);
  if (!is_database_file(path)) return tl::make_unexpected(std::string("The database is not a file."));
  const std::string& key = split->second;
  return read_database(path, [&](const SqlDatabase& db) { return reader(db, key); });
}

// One session of a database source ("cursor" or "opencode") by its id.
tl::expected<ParsedSession, std::string> read_database_session(std::string_view source,
                                                               std::string_view db_id);

}  // namespace zelto
