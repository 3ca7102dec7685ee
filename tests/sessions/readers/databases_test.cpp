// The database sources' listing (which records make sessions, in which
// order, and when a database is queried again), their stamp, and databases
// that are locked, half-written or not databases at all.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <random>
#include <set>

#include "sessions/home_fixture.hpp"
#include "sessions/readers/cursor.hpp"
#include "sessions/readers/databases.hpp"
#include "sessions/readers/opencode.hpp"
#include "sessions/sqlite_fixture.hpp"

namespace zelto {
namespace {

using testing::SqlValue;
using testing::TempHome;
using testing::TestDb;
using Clock = std::chrono::steady_clock;

class Databases : public TempHome {
 protected:
  fs::path cursor_db() const { return cursor_database_path(root / "config"); }
  fs::path opencode_db() const { return opencode_database_path(home); }

  // A listing whose clock the test moves.
  Clock::time_point now = Clock::time_point() + std::chrono::hours(1);
  DatabaseListing listing{[this] { return now; }};

  std::vector<std::string> keys(const std::vector<std::string>& ids, const fs::path& db) {
    std::vector<std::string> out;
    for (const auto& id : ids) {
      EXPECT_EQ(id.rfind(db.native() + "#", 0), 0u) << id;
      out.push_back(id.substr(db.native().size() + 1));
    }
    return out;
  }
  static void composer(TestDb& db, const std::string& id, const std::string& value) {
    EXPECT_EQ(db.run("INSERT INTO cursorDiskKV (key, value) VALUES (?1, ?2)",
                     {"composerData:" + id, value}),
              SQLITE_DONE);
  }
  static std::string with_messages(const std::string& times, int n = 1) {
    std::string headers;
    for (int i = 0; i < n; ++i) headers += std::string(i ? "," : "") + R"({"bubbleId":"b"})";
    return "{" + times + (times.empty() ? "" : ",") + R"("fullConversationHeadersOnly":[)" + headers + "]}";
  }
};

TEST_F(Databases, CursorComposersWithMessagesNewestFirst) {
  {
    TestDb db(cursor_db());
    testing::create_cursor_table(db);
    // Key order puts the malformed record before all the others.
    composer(db, "0-malformed", R"({"lastUpdatedAt": 99999, "fullConversationHeadersOnly": [)");
    composer(db, "created-only", with_messages(R"("createdAt": 500)"));
    composer(db, "no-time", with_messages(""));
    composer(db, "fraction", with_messages(R"("lastUpdatedAt": 900.5, "createdAt": 800)"));
    composer(db, "inline", R"({"lastUpdatedAt": 600, "conversation": [{"type":1}], "fullConversationHeadersOnly": []})");
    composer(db, "empty-lists", R"({"lastUpdatedAt": 700, "conversation": [], "fullConversationHeadersOnly": []})");
    composer(db, "no-lists", R"({"lastUpdatedAt": 710})");
    composer(db, "string-list", R"({"lastUpdatedAt": 720, "conversation": "[1,2]"})");
    composer(db, "updated", with_messages(R"("lastUpdatedAt": 1000, "createdAt": 1)", 3));
    composer(db, "text-time", with_messages(R"("lastUpdatedAt": "2000")"));
    db.run("INSERT INTO cursorDiskKV (key, value) VALUES (?1, ?2)",
           {std::string("bubbleId:updated:b"), std::string(R"({"lastUpdatedAt": 5000})")});
  }
  const auto ids = listing.list("cursor", cursor_db());
  EXPECT_EQ(keys(ids, cursor_db()),
            (std::vector<std::string>{"updated", "inline", "created-only", "fraction", "no-time",
                                      "text-time"}));
}

// Composers that once vanished from the list: a table made WITHOUT ROWID,
// keys holding "#" (the id is the path, "#" and the key), "%", a control
// byte or a byte that is not UTF-8 (read as U+FFFD, the key no longer
// matched itself). Each is listed, and each listed id loads the composer it
// names, its bubbles included.
TEST_F(Databases, EveryComposerKeyIsListedAndLoadsItsComposer) {
  struct Case {
    std::string table;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {"CREATE TABLE cursorDiskKV (key TEXT PRIMARY KEY, value BLOB) WITHOUT ROWID;", {"plain", "other"}},
      {"CREATE TABLE cursorDiskKV (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB);",
       {"with#hash", "a#b#", "per%41cent", "bad\xff" "byte", "%", "tab\tkey", "plain"}},
  };
  int round = 0;
  for (const auto& c : cases) {
    const fs::path path = root / ("round" + std::to_string(round++)) / "state.vscdb";
    {
      TestDb db(path);
      db.exec(c.table);
      for (std::size_t i = 0; i < c.keys.size(); ++i) {
        const std::string n = std::to_string(i);
        composer(db, c.keys[i],
                 R"({"name":"title )" + n + R"(","lastUpdatedAt":)" + n +
                     R"(,"fullConversationHeadersOnly":[{"bubbleId":"b"}]})");
        EXPECT_EQ(db.run("INSERT INTO cursorDiskKV (key, value) VALUES (?1, ?2)",
                         {"bubbleId:" + c.keys[i] + ":b", R"({"type":1,"text":"hello )" + n + R"("})"}),
                  SQLITE_DONE);
      }
    }
    DatabaseListing fresh;
    const DatabaseList got = fresh.listing("cursor", path);
    EXPECT_EQ(got.note, std::nullopt) << c.table;
    EXPECT_EQ(got.ids.size(), c.keys.size()) << c.table;
    std::set<std::string> titles;
    for (const auto& id : got.ids) {
      EXPECT_EQ(id.rfind(path.native() + "#", 0), 0u) << id;
      const auto session = read_database_session("cursor", id);
      EXPECT_TRUE(session) << id << ": " << session.error();
      if (!session) continue;
      titles.insert(session->summary.title);
      const std::string n = session->summary.title.substr(session->summary.title.find(' ') + 1);
      ASSERT_FALSE(session->events.empty()) << id;
      EXPECT_EQ(session->events.front().text, "hello " + n) << id;
    }
    EXPECT_EQ(titles.size(), c.keys.size()) << c.table;
  }
}

TEST_F(Databases, AtMostFortyCursorComposers) {
  {
    TestDb db(cursor_db());
    testing::create_cursor_table(db);
    for (int i = 0; i < 41; ++i) {
      composer(db, "c" + std::to_string(i), with_messages(R"("lastUpdatedAt": )" + std::to_string(100 + (i * 7) % 41)));
    }
  }
  const auto got = keys(listing.list("cursor", cursor_db()), cursor_db());
  ASSERT_EQ(got.size(), 40u);
  // The oldest (time 100, i = 0) is the one left out.
  EXPECT_EQ(std::find(got.begin(), got.end(), "c0"), got.end());
}

TEST_F(Databases, OpencodeTopLevelSessionsByUpdateTime) {
  {
    TestDb db(opencode_db());
    testing::create_opencode_tables(db);
    for (int i = 0; i < 45; ++i) {
      db.run("INSERT INTO session (id, title, time_updated, parent_id) VALUES (?1, 't', ?2, ?3)",
             {"s" + std::to_string(i), std::int64_t{i},
              i % 10 == 3 ? SqlValue(std::string("s0")) : SqlValue()});
    }
  }
  const auto got = keys(listing.list("opencode", opencode_db()), opencode_db());
  ASSERT_EQ(got.size(), 40u);
  EXPECT_EQ(got.front(), "s44");
  EXPECT_EQ(std::find(got.begin(), got.end(), "s43"), got.end());  // a child session
  EXPECT_EQ(std::find(got.begin(), got.end(), "s13"), got.end());
  EXPECT_EQ(got.back(), "s0");
}

// A record whose value is over SQLite's 32 MiB length limit is skipped
// alone: the records after it are still listed, and the listing says how
// many it read. Placed first in key order, it used to hide every other one.
TEST_F(Databases, AnOversizedRecordSkipsThatRecordOnly) {
  const std::string huge = "zeroblob(" + std::to_string(kMaxSqlValueBytes + 1) + ")";
  {
    TestDb db(cursor_db());
    testing::create_cursor_table(db);
    composer(db, "a", with_messages(R"("lastUpdatedAt": 300)"));
    db.exec("INSERT INTO cursorDiskKV (key, value) VALUES ('composerData:0-huge', " + huge + ");");
    composer(db, "b", with_messages(R"("lastUpdatedAt": 200)"));
    composer(db, "c", with_messages(R"("lastUpdatedAt": 100)"));
  }
  {
    TestDb db(opencode_db());
    testing::create_opencode_tables(db);
    db.exec("INSERT INTO session (id, time_updated) VALUES ('s1', 1);");
    db.exec("INSERT INTO session (id, time_updated) VALUES (CAST(" + huge + " AS TEXT), 5);");
    db.exec("INSERT INTO session (id, time_updated) VALUES ('s2', 2);");
  }
  const DatabaseList cursor = listing.listing("cursor", cursor_db());
  EXPECT_EQ(keys(cursor.ids, cursor_db()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(cursor.note, std::optional<std::string>("incomplete: 3 of 4 read"));
  const DatabaseList opencode = listing.listing("opencode", opencode_db());
  EXPECT_EQ(keys(opencode.ids, opencode_db()), (std::vector<std::string>{"s2", "s1"}));
  EXPECT_EQ(opencode.note, std::optional<std::string>("incomplete: 2 of 3 read"));
  // Skipping is no cut: the listing is kept while the database is unchanged.
  now += std::chrono::hours(1);
  EXPECT_EQ(listing.listing("cursor", cursor_db()).ids, cursor.ids);
  EXPECT_EQ(listing.queries(), 2u);
}

// A listing whose time runs out reads the most recently written records
// first, says how many it read, and is not kept as complete: 20 seconds on,
// the unchanged database is queried again and the listing goes on with the
// records it had not read, until it has them all.
TEST_F(Databases, AListingCutShortReadsTheNewestFirstSaysSoAndGoesOnLater) {
  {
    TestDb db(cursor_db());
    testing::create_cursor_table(db);
    db.exec("BEGIN;");
    // Key order is the order of writing, so a reading in key order would
    // read the oldest first.
    for (int i = 0; i < 50; ++i) {
      composer(db, "k" + std::to_string(1000 + i), with_messages(R"("lastUpdatedAt": )" + std::to_string(5000 + i)));
    }
    db.exec("COMMIT;");
  }
  {
    TestDb db(opencode_db());
    testing::create_opencode_tables(db);
    for (int i = 0; i < 12; ++i) {
      db.run("INSERT INTO session (id, time_updated) VALUES (?1, ?2)", {"s" + std::to_string(10 + i), std::int64_t{i}});
    }
  }
  const auto newest = [](int from, int count) {
    std::vector<std::string> out;
    for (int i = from; i > from - count; --i) out.push_back("k" + std::to_string(1000 + i));
    return out;
  };
  listing.set_read_limit(10);
  DatabaseList got = listing.listing("cursor", cursor_db());
  EXPECT_EQ(keys(got.ids, cursor_db()), newest(49, 10));
  EXPECT_EQ(got.note, std::optional<std::string>("incomplete: 10 of 50 read"));
  const DatabaseList opencode = listing.listing("opencode", opencode_db());
  EXPECT_EQ(keys(opencode.ids, opencode_db()), (std::vector<std::string>{"s21", "s20", "s19", "s18", "s17", "s16", "s15",
                                                                          "s14", "s13", "s12"}));
  EXPECT_EQ(opencode.note, std::optional<std::string>("incomplete: 10 of 12 read"));
  EXPECT_EQ(listing.queries(), 2u);

  now += std::chrono::seconds(19);  // held for the 20 seconds, with its note
  EXPECT_EQ(listing.listing("cursor", cursor_db()).note, got.note);
  EXPECT_EQ(listing.queries(), 2u);
  now += std::chrono::seconds(1);  // unchanged, but cut: queried again, going on
  got = listing.listing("cursor", cursor_db());
  EXPECT_EQ(keys(got.ids, cursor_db()), newest(49, 20));
  EXPECT_EQ(got.note, std::optional<std::string>("incomplete: 20 of 50 read"));
  EXPECT_EQ(listing.queries(), 3u);

  listing.set_read_limit(0);
  now += std::chrono::seconds(20);
  got = listing.listing("cursor", cursor_db());
  EXPECT_EQ(keys(got.ids, cursor_db()), newest(49, 40));
  EXPECT_EQ(got.note, std::nullopt);
  EXPECT_EQ(listing.queries(), 4u);
  now += std::chrono::hours(1);  // complete now: kept while unchanged
  EXPECT_EQ(listing.listing("cursor", cursor_db()).ids, got.ids);
  EXPECT_EQ(listing.queries(), 4u);
}

TEST_F(Databases, AChangedDatabaseIsQueriedAgainOnlyAfterTwentySeconds) {
  TestDb db(opencode_db());
  testing::create_opencode_tables(db);
  db.exec("INSERT INTO session (id, time_updated) VALUES ('a', 1);");
  set_mtime(opencode_db(), 1700000000);
  const auto first = listing.list("opencode", opencode_db());
  EXPECT_EQ(listing.queries(), 1u);
  EXPECT_EQ(first.size(), 1u);

  now += std::chrono::hours(1);  // unchanged: never queried again
  EXPECT_EQ(listing.list("opencode", opencode_db()), first);
  EXPECT_EQ(listing.queries(), 1u);

  db.exec("INSERT INTO session (id, time_updated) VALUES ('b', 2);");
  set_mtime(opencode_db(), 1700000010);
  now += std::chrono::seconds(10);
  listing.list("opencode", opencode_db());  // the stamp moved: queried, the clock starts anew
  EXPECT_EQ(listing.queries(), 2u);

  db.exec("INSERT INTO session (id, time_updated) VALUES ('c', 3);");
  set_mtime(opencode_db(), 1700000020);
  now += std::chrono::milliseconds(19999);
  EXPECT_EQ(listing.list("opencode", opencode_db()).size(), 2u);  // held list
  EXPECT_EQ(listing.queries(), 2u);
  now += std::chrono::milliseconds(1);
  EXPECT_EQ(listing.list("opencode", opencode_db()).size(), 3u);
  EXPECT_EQ(listing.queries(), 3u);
}

TEST_F(Databases, EachDatabaseHasItsOwnCell) {
  const fs::path other = root / "elsewhere" / "opencode.db";
  for (const auto& p : {opencode_db(), other}) {
    TestDb db(p);
    testing::create_opencode_tables(db);
    db.run("INSERT INTO session (id, time_updated) VALUES (?1, 1)", {p.parent_path().filename().string()});
  }
  EXPECT_EQ(keys(listing.list("opencode", opencode_db()), opencode_db()), std::vector<std::string>{"opencode"});
  EXPECT_EQ(keys(listing.list("opencode", other), other), std::vector<std::string>{"elsewhere"});
}

TEST_F(Databases, WhatIsNoDatabaseListsNothing) {
  // Not a file: nothing is listed and nothing is remembered.
  fs::create_directories(cursor_db());
  fs::create_directories(opencode_db().parent_path());
  ASSERT_EQ(::mkfifo(opencode_db().c_str(), 0600), 0);
  EXPECT_TRUE(listing.list("cursor", cursor_db()).empty());
  EXPECT_TRUE(listing.list("opencode", opencode_db()).empty());
  EXPECT_TRUE(listing.list("opencode", root / "missing.db").empty());
  EXPECT_EQ(listing.queries(), 0u);
  EXPECT_TRUE(listing.list("codex", opencode_db()).empty());

  // Not a database: an empty list, without a crash.
  const fs::path junk = write(root / "junk.db", std::string(10000, '\x01'));
  EXPECT_TRUE(listing.list("cursor", junk).empty());
  EXPECT_EQ(listing.queries(), 1u);
  EXPECT_FALSE(read_database_session("cursor", junk.native() + "#c"));
  EXPECT_FALSE(read_database_session("opencode", junk.native() + "#s"));
  EXPECT_FALSE(read_database_session("opencode", cursor_db().native() + "#s"));  // a folder
  EXPECT_FALSE(read_database_session("custom", junk.native() + "#s"));
}

// A file of random bytes in place of a database is said to be no database,
// in the listing's note and when a session is loaded from it; a folder put
// in its place afterwards takes that note away.
TEST_F(Databases, WhatIsNoDatabaseIsSaidSoAndItsNoteGoesWithIt) {
  std::mt19937 random(48);
  std::string bytes(64 * 1024, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  for (const auto& [source, db] : {std::pair<std::string, fs::path>{"cursor", cursor_db()}, {"opencode", opencode_db()}}) {
    SCOPED_TRACE(source);
    write(db, bytes);
    EXPECT_EQ(listing.listing(source, db).note, "incomplete: nothing read (the file is not a database)");
    EXPECT_EQ(listing.note(source, db), "incomplete: nothing read (the file is not a database)");
    const auto loaded = read_database_session(source, db.native() + "#k");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), "The file is not a database.");

    fs::remove(db);
    fs::create_directories(db);
    now += std::chrono::hours(1);
    EXPECT_EQ(listing.note(source, db), std::nullopt);  // before any listing
    EXPECT_EQ(listing.listing(source, db).note, std::nullopt);
    EXPECT_EQ(listing.note(source, db), std::nullopt);
    // An empty file is an empty database: it holds no tables.
    fs::remove(db);
    write(db, "");
    EXPECT_EQ(listing.listing(source, db).note, "incomplete: nothing read (the database does not hold the tables Zelto reads)");
    fs::remove(db);
  }
}

TEST_F(Databases, AHalfWrittenDatabaseGivesWhatItCan) {
  {
    TestDb db(cursor_db());
    db.exec("PRAGMA page_size=1024;");
    testing::create_cursor_table(db);
    db.exec("BEGIN;");
    for (int i = 0; i < 300; ++i) {
      composer(db, "c" + std::to_string(1000 + i), with_messages(R"("lastUpdatedAt": )" + std::to_string(i)) +
                                                       std::string(1500, ' '));
      db.run("INSERT INTO cursorDiskKV (key, value) VALUES (?1, ?2)",
             {"bubbleId:c" + std::to_string(1000 + i) + ":b", std::string(R"({"type":1,"text":"hi"})")});
    }
    db.exec("COMMIT;");
  }
  const auto full = fs::file_size(cursor_db());
  for (const auto keep : {full / 2, std::uintmax_t{1500}, std::uintmax_t{100}, std::uintmax_t{0}}) {
    fs::resize_file(cursor_db(), keep);
    DatabaseListing fresh;
    const auto ids = fresh.list("cursor", cursor_db());
    EXPECT_LE(ids.size(), 40u);
    for (const auto& id : ids) (void)read_database_session("cursor", id);
    (void)read_database_session("cursor", cursor_db().native() + "#c1000");
  }
}

TEST_F(Databases, LockedDatabasesAreListedAndReadThroughTheRetry) {
  TestDb oc(opencode_db());
  oc.exec("PRAGMA journal_mode=DELETE;");
  testing::create_opencode_tables(oc);
  oc.exec("INSERT INTO session (id, title, directory, time_created, time_updated) VALUES ('s', 'Locked', '/p', 1, 2);"
          "INSERT INTO message (id, session_id, time_created, data) VALUES ('m', 's', 1, '{\"role\":\"user\"}');"
          "INSERT INTO part (id, message_id, session_id, time_created, data) VALUES ('p', 'm', 's', 1, '{\"type\":\"text\",\"text\":\"hi\"}');");
  TestDb cu(cursor_db());
  cu.exec("PRAGMA journal_mode=DELETE;");
  testing::create_cursor_table(cu);
  composer(cu, "c", R"({"conversation":[{"type":1,"text":"hello"}]})");

  oc.exec("BEGIN EXCLUSIVE;");
  cu.exec("BEGIN EXCLUSIVE;");
  EXPECT_EQ(keys(listing.list("opencode", opencode_db()), opencode_db()), std::vector<std::string>{"s"});
  EXPECT_EQ(keys(listing.list("cursor", cursor_db()), cursor_db()), std::vector<std::string>{"c"});
  const auto o = read_database_session("opencode", opencode_db().native() + "#s");
  ASSERT_TRUE(o) << o.error();
  EXPECT_EQ(o->summary.title, "Locked");
  ASSERT_EQ(o->events.size(), 1u);
  const auto c = read_database_session("cursor", cursor_db().native() + "#c");
  ASSERT_TRUE(c) << c.error();
  ASSERT_EQ(c->events.size(), 1u);
  EXPECT_EQ(c->events[0].text, "hello");
  oc.exec("COMMIT;");
  cu.exec("COMMIT;");
}

TEST_F(Databases, StampJoinsTheDatabaseAndItsLog) {
  write(root / "s.db", std::string(100, 'x'), 1700000000);
  EXPECT_EQ(database_stamp((root / "s.db").native()), (FileStamp{1700000000000, 100}));
  // The id is split at its last "#": a "#" inside the path stays.
  write(root / "x#y.db", std::string(7, 'x'), 1700000001);
  EXPECT_EQ(database_stamp((root / "x#y.db").native() + "#key"), (FileStamp{1700000001000, 7}));
  // The log's growth alone changes the stamp.
  write(root / "s.db-wal", std::string(10, 'w'), 1600000000);
  EXPECT_EQ(database_stamp((root / "s.db").native()), (FileStamp{1700000000000, 110}));
  write(root / "s.db-wal", std::string(20, 'w'), 1800000000);
  EXPECT_EQ(database_stamp((root / "s.db").native() + "#k"), (FileStamp{1800000000000, 120}));
  EXPECT_EQ(database_stamp((root / "none.db").native()), (FileStamp{0, 0}));
}

}  // namespace
}  // namespace zelto
