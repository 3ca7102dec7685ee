#include "sessions/readers/databases.hpp"

#include <algorithm>
#include <cstdlib>

#include "sessions/readers/cursor.hpp"
#include "sessions/readers/opencode.hpp"
#include "util/sat.hpp"

namespace zelto {

namespace {

constexpr std::size_t kListedPerDatabase = 40;
constexpr std::int64_t kReuseSeconds = 19;
constexpr std::string_view kComposerPrefix = "composerData:";

// The composer records are the keys from "composerData:" up to
// "composerData;", read through the key index. A value that is not JSON
// would make the JSON functions fail the whole statement, so it is tested
// first and reads as a record without messages.
constexpr std::string_view kCursorComposersSql =
    "SELECT key, "
    "CASE WHEN json_valid(v) THEN coalesce(json_extract(v, '$.lastUpdatedAt'), "
    "json_extract(v, '$.createdAt'), 0) ELSE 0 END, "
    "CASE WHEN json_valid(v) THEN coalesce(json_array_length(v, '$.fullConversationHeadersOnly'), 0) "
    "+ coalesce(json_array_length(v, '$.conversation'), 0) ELSE 0 END "
    "FROM (SELECT key, CAST(value AS TEXT) AS v FROM cursorDiskKV "
    "WHERE key >= 'composerData:' AND key < 'composerData;')";

constexpr std::string_view kOpencodeSessionsSql =
    "SELECT id FROM session WHERE parent_id IS NULL ORDER BY time_updated DESC LIMIT 40";

std::vector<std::string> query_ids(std::string_view source, const fs::path& database) {
  const std::string prefix = database.native() + "#";
  std::vector<std::string> ids;
  if (source == "cursor") {
    auto rows = read_database(database, query_cursor_composers);
    if (!rows) return ids;
    std::erase_if(*rows, [](const CursorComposerRow& r) { return r.messages <= 0; });
    std::stable_sort(rows->begin(), rows->end(), [](const auto& a, const auto& b) {
      return a.updated > b.updated;
    });
    if (rows->size() > kListedPerDatabase) rows->resize(kListedPerDatabase);
    for (const auto& r : *rows) ids.push_back(prefix + r.key);
  } else {
    auto rows = read_database(database, query_opencode_sessions);
    if (!rows) return ids;
    for (const auto& key : *rows) ids.push_back(prefix + key);
  }
  return ids;
}

}  // namespace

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

tl::expected<std::vector<CursorComposerRow>, std::string> query_cursor_composers(
    const SqlDatabase& db) {
  if (!db.real_tables({"cursorDiskKV"})) return tl::make_unexpected(std::string(kNotReadable));
  auto st = db.prepare(kCursorComposersSql);
  if (!st) return tl::make_unexpected(st.error());
  std::vector<CursorComposerRow> rows;
  const bool started = for_each_row(*st, [&](const SqlStatement& r) {
    std::string key = r.column_text(0);
    if (key.size() < kComposerPrefix.size()) return;
    rows.push_back({key.substr(kComposerPrefix.size()), r.column_int(1), r.column_int(2)});
  });
  if (!started) return tl::make_unexpected(db.error_text());
  return rows;
}

tl::expected<std::vector<std::string>, std::string> query_opencode_sessions(const SqlDatabase& db) {
  if (!db.real_tables({"session"})) return tl::make_unexpected(std::string(kNotReadable));
  auto st = db.prepare(kOpencodeSessionsSql);
  if (!st) return tl::make_unexpected(st.error());
  std::vector<std::string> ids;
  const bool started =
      for_each_row(*st, [&](const SqlStatement& r) { ids.push_back(r.column_text(0)); });
  if (!started) return tl::make_unexpected(db.error_text());
  return ids;
}

DatabaseListing::Cell& DatabaseListing::cell(const std::string& key) {
  std::lock_guard lock(cells_mu_);
  auto& slot = cells_[key];
  if (!slot) slot = std::make_unique<Cell>();
  return *slot;
}

std::vector<std::string> DatabaseListing::list(std::string_view source, const fs::path& database) {
  if (source != "cursor" && source != "opencode") return {};
  if (!is_database_file(database)) return {};
  const FileStamp stamp = database_stamp(database.native());
  Cell& c = cell(std::string(source) + "|" + database.native());
  // Held through the query: two scans never query one database at once, and
  // the second one answers the first one's list.
  std::lock_guard lock(c.mu);
  const auto now = clock_();
  if (c.filled) {
    const auto age = std::chrono::duration_cast<std::chrono::seconds>(now - c.queried_at).count();
    if (c.stamp == stamp || age <= kReuseSeconds) return c.ids;
  }
  ++queries_;
  c.ids = query_ids(source, database);
  c.stamp = stamp;
  c.queried_at = now;
  c.filled = true;
  return c.ids;
}

DatabaseListing& database_listing() {
  static DatabaseListing listing;
  return listing;
}

std::vector<std::string> list_database_sessions(std::string_view source, const fs::path& database) {
  return database_listing().list(source, database);
}

tl::expected<ParsedSession, std::string> read_database_session(std::string_view source,
                                                               std::string_view db_id) {
  if (source == "cursor") return read_cursor_session(db_id);
  if (source == "opencode") return read_opencode_session(db_id);
  return tl::make_unexpected("Zelto has no reader for the source \"" + std::string(source) + "\".");
}

}  // namespace zelto
