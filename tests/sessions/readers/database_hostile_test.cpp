// Databases built to hang or swamp the readers: tables that are views over
// endless queries, values made huge on the fly, more rows than a session
// could hold. Each read ends soon with what it could read, or nothing.
#include <gtest/gtest.h>

#include "sessions/home_fixture.hpp"
#include "sessions/readers/cursor.hpp"
#include "sessions/readers/databases.hpp"
#include "sessions/readers/opencode.hpp"
#include "sessions/sqlite_fixture.hpp"

namespace zelto {
namespace {

using testing::TempHome;
using testing::TestDb;

constexpr std::string_view kEndless =
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n) ";

class HostileDatabase : public TempHome {
 protected:
  fs::path cursor_db() const { return cursor_database_path(root / "config"); }
  fs::path opencode_db() const { return opencode_database_path(home); }
  DatabaseListing listing;
};

TEST_F(HostileDatabase, ViewsInPlaceOfTablesAreNotRead) {
  {
    TestDb db(cursor_db());
    db.exec("CREATE VIEW cursorDiskKV AS " + std::string(kEndless) +
            "SELECT 'composerData:' || i AS key, '{\"conversation\":[{\"type\":1,\"text\":\"x\"}]}' AS value FROM n");
  }
  {
    TestDb db(opencode_db());
    testing::create_opencode_tables(db);
    db.exec("DROP TABLE session;");
    db.exec("CREATE VIEW session AS " + std::string(kEndless) +
            "SELECT 'ses' || i AS id, NULL AS parent_id, 'x' AS title, '/p' AS directory, "
            "i AS time_created, i AS time_updated FROM n");
  }
  EXPECT_TRUE(listing.list("cursor", cursor_db()).empty());
  EXPECT_TRUE(listing.list("opencode", opencode_db()).empty());
  // Nothing listed, and the source says why.
  const std::optional<std::string> said("incomplete: nothing read (the database does not hold the tables Zelto reads)");
  EXPECT_EQ(listing.note("cursor", cursor_db()), said);
  EXPECT_EQ(listing.note("opencode", opencode_db()), said);
  EXPECT_FALSE(read_database_session("cursor", cursor_db().native() + "#1"));
  EXPECT_FALSE(read_database_session("opencode", opencode_db().native() + "#ses1"));
}

TEST_F(HostileDatabase, AViewBesideRealTablesSkipsTheSession) {
  {
    TestDb db(opencode_db());
    testing::create_opencode_tables(db);
    db.exec("INSERT INTO session (id, title, directory, time_created, time_updated) "
            "VALUES ('s', 'real', '/p', 1, 2);");
    db.exec("DROP TABLE part;");
    db.exec("CREATE VIEW part AS " + std::string(kEndless) +
            "SELECT 'm' || i AS message_id, 's' AS session_id, '{}' AS data, i AS time_created, "
            "'p' || i AS id FROM n");
  }
  EXPECT_EQ(listing.list("opencode", opencode_db()).size(), 1u);
  EXPECT_FALSE(read_database_session("opencode", opencode_db().native() + "#s"));
}

TEST_F(HostileDatabase, HugeValuesAreRefusedNotMade) {
  {
    TestDb db(cursor_db());
    // A generated column: every read of `value` would make 100 MB.
    db.exec("CREATE TABLE cursorDiskKV (key TEXT UNIQUE, raw BLOB, "
            "value BLOB GENERATED ALWAYS AS (CASE WHEN key LIKE 'bubbleId:%' "
            "THEN zeroblob(100000000) ELSE raw END) VIRTUAL);");
    db.exec(R"(INSERT INTO cursorDiskKV (key, raw) VALUES ('composerData:c', )"
            R"('{"name":"big","fullConversationHeadersOnly":[{"bubbleId":"1"},{"bubbleId":"2"}]}'))");
    for (int i = 1; i <= 8; ++i) {
      db.exec("INSERT INTO cursorDiskKV (key, raw) VALUES ('bubbleId:c:" + std::to_string(i) + "', 'x');");
    }
  }
  auto db = SqlDatabase::open_read_only(cursor_db());
  ASSERT_TRUE(db);
  // The bubble rows fail as a whole (their first value is too big) or hold
  // nothing too big; the session then loads without them or not at all.
  auto rows = read_cursor(*db, "c");
  if (rows) {
    for (const auto& [id, value] : rows->bubbles) {
      EXPECT_LE(value.size(), std::size_t(kMaxSqlValueBytes)) << id;
    }
  }
  const auto session = read_database_session("cursor", cursor_db().native() + "#c");
  if (session) {
    EXPECT_TRUE(session->events.empty());
  }

  auto st = db->prepare("SELECT zeroblob(100000000)");
  ASSERT_TRUE(st);
  EXPECT_EQ(st->step(), SqlStatement::Step::Error);
}

TEST_F(HostileDatabase, QueriesStopAtTheConnectionsTimeLimit) {
  { TestDb db(cursor_db()); testing::create_cursor_table(db); }
  auto db = SqlDatabase::open_read_only(cursor_db());
  ASSERT_TRUE(db);
  db->set_time_limit(std::chrono::milliseconds(200));
  auto st = db->prepare(std::string(kEndless) + "SELECT count(*) FROM n");
  ASSERT_TRUE(st);
  EXPECT_EQ(st->step(), SqlStatement::Step::Error);

  // The limit moves with the connection.
  SqlDatabase moved;
  moved = std::move(*db);
  auto other = SqlDatabase::open_read_only(cursor_db());
  ASSERT_TRUE(other);
  moved = std::move(*other);
  moved.set_time_limit(std::chrono::milliseconds(200));
  auto again = moved.prepare(std::string(kEndless) + "SELECT count(*) FROM n");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->step(), SqlStatement::Step::Error);
}

TEST_F(HostileDatabase, AStatementHandsOutAtMostItsRows) {
  {
    TestDb db(cursor_db());
    testing::create_cursor_table(db);
    db.exec("INSERT INTO cursorDiskKV (key, value) " + std::string(kEndless) +
            "SELECT 'k' || i, 'v' FROM n LIMIT " + std::to_string(kMaxSqlRows + 10));
  }
  auto db = SqlDatabase::open_read_only(cursor_db());
  ASSERT_TRUE(db);
  auto st = db->prepare("SELECT key FROM cursorDiskKV");
  ASSERT_TRUE(st);
  std::uint64_t n = 0;
  EXPECT_TRUE(for_each_row(*st, [&](const SqlStatement&) { ++n; }));
  EXPECT_EQ(n, kMaxSqlRows);
}

// More composer records than a statement hands out: the newest written are
// listed, the note counts every record the table holds, and the listing,
// which no later query of the unchanged database could complete, is not
// queried again every 20 seconds.
TEST_F(HostileDatabase, MoreRecordsThanAStatementHandsOutAreCountedAndNotQueriedAgain) {
  {
    TestDb db(cursor_db());
    testing::create_cursor_table(db);
    db.exec("INSERT INTO cursorDiskKV (key, value) " + std::string(kEndless) +
            "SELECT 'composerData:c' || i, '{\"lastUpdatedAt\":' || i || ',\"conversation\":[{\"type\":1}]}' "
            "FROM n LIMIT " + std::to_string(kMaxSqlRows + 1));
  }
  auto now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  DatabaseListing timed([&] { return now; });
  const std::optional<std::string> expected("incomplete: 100000 of 100001 read");
  DatabaseList got = timed.listing("cursor", cursor_db());
  // A slow machine's time limit may cut the reading: it goes on 20 s later.
  for (int i = 0; i < 20 && got.note != expected; ++i) {
    now += std::chrono::seconds(20);
    got = timed.listing("cursor", cursor_db());
  }
  EXPECT_EQ(got.note, expected);
  ASSERT_EQ(got.ids.size(), 40u);
  EXPECT_EQ(got.ids.front(), cursor_db().native() + "#c100001");
  const std::uint64_t queries = timed.queries();
  now += std::chrono::hours(1);
  EXPECT_EQ(timed.listing("cursor", cursor_db()).note, expected);
  EXPECT_EQ(timed.queries(), queries);
}

// Exactly as many composer records as a statement hands out: every one is
// found and read, so the listing has no note.
TEST_F(HostileDatabase, ExactlyAsManyRecordsAsAStatementHandsOutAreAllRead) {
  {
    TestDb db(cursor_db());
    testing::create_cursor_table(db);
    db.exec("INSERT INTO cursorDiskKV (key, value) " + std::string(kEndless) +
            "SELECT 'composerData:c' || i, '{\"lastUpdatedAt\":' || i || ',\"conversation\":[{\"type\":1}]}' "
            "FROM n LIMIT " + std::to_string(kMaxSqlRows));
  }
  auto now = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  DatabaseListing timed([&] { return now; });
  DatabaseList got = timed.listing("cursor", cursor_db());
  // A slow machine's time limit may cut the reading: it goes on 20 s later.
  for (int i = 0; i < 20 && got.note && got.note->find(" of " + std::to_string(kMaxSqlRows) + " read") !=
                                             std::string::npos; ++i) {
    now += std::chrono::seconds(20);
    got = timed.listing("cursor", cursor_db());
  }
  EXPECT_EQ(got.note, std::nullopt);
  ASSERT_EQ(got.ids.size(), 40u);
  EXPECT_EQ(got.ids.front(), cursor_db().native() + "#c100000");
}

TEST_F(HostileDatabase, SchemaFunctionsMustBeHarmless) {
  // A view may not call a function that reaches outside the database.
  { TestDb db(cursor_db()); testing::create_cursor_table(db); }
  {
    TestDb db(cursor_db());
    db.exec("CREATE VIEW probe AS SELECT load_extension('/nonexistent') AS v");
  }
  auto db = SqlDatabase::open_read_only(cursor_db());
  ASSERT_TRUE(db);
  EXPECT_FALSE(db->real_tables({"probe"}));
  EXPECT_TRUE(db->real_tables({"cursordiskkv"}));
  EXPECT_FALSE(db->real_tables({"missing"}));
  auto st = db->prepare("SELECT v FROM probe");
  EXPECT_TRUE(!st || st->step() == SqlStatement::Step::Error);
}

TEST_F(HostileDatabase, OpencodeLivesUnderTheDataHomeFirst) {
  const fs::path own = root / "data" / "opencode" / "opencode.db";
  const fs::path fallback = home / ".local" / "share" / "opencode" / "opencode.db";
  EXPECT_EQ(opencode_database_path(home), fallback);
  { TestDb db(fallback); testing::create_opencode_tables(db); }
  EXPECT_EQ(opencode_database_path(home), fallback);
  { TestDb db(own); testing::create_opencode_tables(db); }
  EXPECT_EQ(opencode_database_path(home), own);
  EXPECT_EQ(opencode_database_path(home, std::nullopt), fallback);
  EXPECT_EQ(opencode_database_path(home, fs::path("data")), fallback);  // not absolute
  EXPECT_EQ(opencode_database_path(home, root / "data"), own);
}

}  // namespace
}  // namespace zelto
