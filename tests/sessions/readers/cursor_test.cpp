// Cursor sessions: the composer and bubble records read from a key-value
// database the test builds, and the session they make.
#include <gtest/gtest.h>

#include "sessions/home_fixture.hpp"
#include "sessions/readers/cursor.hpp"
#include "sessions/readers/databases.hpp"
#include "sessions/sqlite_fixture.hpp"

namespace zelto {
namespace {

using testing::Blob;
using testing::SqlValue;
using testing::TempHome;
using testing::TestDb;

// The database sits where cursor_database_path puts it under the temporary home's config folder.
// put inserts one key and value row, and rows opens that file read-only and reads one composer's
// records.
class Cursor : public TempHome {
 protected:
  fs::path db_path() const { return cursor_database_path(root / "config"); }
  static void put(TestDb& db, const std::string& key, SqlValue value) {
    EXPECT_EQ(db.run("INSERT INTO cursorDiskKV (key, value) VALUES (?1, ?2)", {key, value}), SQLITE_DONE);
  }
  // When the file cannot be opened, the open error is returned as text.
  tl::expected<CursorRows, std::string> rows(const std::string& id) {
    auto db = SqlDatabase::open_read_only(db_path());
    if (!db) return tl::make_unexpected(db.error());
    return read_cursor(*db, id);
  }
};

// Only bubbleId keys that carry exactly this id, in the same case, belong to the composer. The
// part after the id names the bubble, and text and blob values both come back as text.
TEST_F(Cursor, BubblesOfExactlyOneComposer) {
  {
    TestDb db(db_path());
    testing::create_cursor_table(db);
    put(db, "composerData:a_c", Blob{R"({"name":"mine"})"});
    put(db, "bubbleId:a_c:1", std::string("one"));
    put(db, "bubbleId:a_c:2", Blob{"two"});
    // Neighbours that a pattern or a loose prefix would take in.
    put(db, "bubbleId:abc:3", std::string("wildcard"));
    put(db, "bubbleId:a_cd:4", std::string("longer id"));
    put(db, "bubbleId:A_C:5", std::string("other case"));
    // A composer row whose value is NULL still counts as a record.
    put(db, "composerData:empty", SqlValue{});
  }
  auto r = rows("a_c");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->composer, R"({"name":"mine"})");
  EXPECT_EQ(r->bubbles, (std::map<std::string, std::string>{{"1", "one"}, {"2", "two"}}));

  auto empty = rows("empty");
  ASSERT_TRUE(empty);  // the record exists, its value is NULL
  EXPECT_EQ(empty->composer, "");
  // The empty composer text cannot be interpreted, so the session fails though its rows were read.
  EXPECT_FALSE(interpret_cursor_rows(*empty));

  // Ids holding a quote with SQL, or a lone percent sign, match no record.
  EXPECT_FALSE(rows("missing"));
  EXPECT_FALSE(rows("a_c' OR 1=1 --"));
  EXPECT_FALSE(rows("%"));
}

// Bubbles are read in the order of fullConversationHeadersOnly. Headers with no bubbleId, no row,
// or a row that is not JSON are skipped. cwd is the first folder selection's fsPath, and updated
// is lastUpdatedAt.
TEST_F(Cursor, SessionFromHeadersAndBubbleRows) {
  {
    TestDb db(db_path());
    testing::create_cursor_table(db);
    put(db, "composerData:c1", std::string(R"({
      "name": "Fix the build", "createdAt": 1700000000000, "lastUpdatedAt": 1700000600000,
      "context": {"folderSelections": [{"uri": {"fsPath": "/work/site"}}, {"uri": {"fsPath": "/other"}}]},
      "fullConversationHeadersOnly": [
        {"bubbleId": "b1", "type": 1}, {"bubbleId": "gone"}, {"bubbleId": "bad"},
        {"type": 2}, {"bubbleId": "b2", "type": 2}]})"));
    put(db, "bubbleId:c1:b1", std::string(R"({"type":1,"text":"why does it fail?","createdAt":"2023-11-14T22:13:20Z"})"));
    put(db, "bubbleId:c1:bad", std::string("{not json"));
    put(db, "bubbleId:c1:b2", std::string(R"({"type":2,"text":"Because.","timingInfo":{"clientStartTime":1700000001234.9}})"));
  }
  // The database path and the composer id are joined by "#" into one session reference.
  auto s = read_cursor_session(db_path().native() + "#c1");
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->summary.title, "Fix the build");
  EXPECT_EQ(s->summary.cwd, std::optional<std::string>("/work/site"));
  EXPECT_EQ(s->summary.started, std::optional<std::string>("2023-11-14T22:13:20+00:00"));
  EXPECT_EQ(s->summary.updated, 1700000600000);
  ASSERT_EQ(s->events.size(), 2u);
  EXPECT_EQ(s->events[0].kind, EventKind::User);
  EXPECT_EQ(s->events[0].ts, std::optional<std::string>("2023-11-14T22:13:20Z"));
  EXPECT_EQ(s->events[1].kind, EventKind::Assistant);
  // The bubble's createdAt text is kept as written. A clientStartTime of 1700000001234.9 ms is cut
  // to 1234 ms and written as UTC.
  EXPECT_EQ(s->events[1].ts, std::optional<std::string>("2023-11-14T22:13:21.234+00:00"));

  // A composer with no record fails, as does a reference with no "#", and so does "Cursor" read
  // through read_database_session.
  EXPECT_FALSE(read_cursor_session(db_path().native() + "#nothing"));
  EXPECT_FALSE(read_cursor_session(db_path().native()));  // no "#"
  EXPECT_FALSE(read_database_session("Cursor", db_path().native() + "#c1"));
}

// Flattens each event to kind:text, then :tool, @file and a closing ! for an error, so a whole
// event list compares as one vector.
std::vector<std::string> described(const std::vector<SessionEvent>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) {
    std::string s = std::string(event_kind_text(e.kind)) + ":" + e.text;
    if (e.tool) s += ":" + *e.tool;
    if (e.file) s += "@" + *e.file;
    if (e.is_error) s += "!";
    out.push_back(s);
  }
  return out;
}

// The composer's inline conversation is read in place of its headers, so bubble x is never looked
// at. Type 1 is the user, and type 2 with toolFormerData is a tool call whose text comes from
// explanation or instructions and whose file is target_file. An error status adds a failed result,
// using the call's result or "Tool failed". Arguments that do not parse give empty text, and
// errorDetails wins over error.
TEST(CursorInterpretation, BubbleRules) {
  CursorRows rows;
  rows.composer = R"({
    "createdAt": 1700000000000, "lastUpdatedAt": 1700000000000.5,
    "conversation": [
      {"type": 1, "text": "do it", "toolFormerData": {"name": "edit_file"}},
      {"type": 2, "text": "",
       "toolFormerData": {"name": "edit_file", "status": "error",
                          "rawArgs": "{\"target_file\":\"/w/a.py\",\"explanation\":\"Edit a\"}"}},
      {"type": 2, "toolFormerData": {"name": "run_terminal_cmd", "status": "error", "result": "exit 1",
                                     "rawArgs": "{\"command\":\"make\",\"instructions\":\"build\"}"}},
      {"type": 2, "toolFormerData": {"name": "list_dir", "rawArgs": "{bad"}},
      {"type": 2, "text": "done", "codeBlocks": [{"uri": {"fsPath": "/w/b.py"}}, {"uri": {"path": "/w/c.py"}}, {}],
       "errorDetails": {"message": "rate limited"}, "error": {"message": "ignored"}},
      {"type": "1", "text": "a type that is no integer is the assistant", "error": {"message": "boom"}}
    ],
    "fullConversationHeadersOnly": [{"bubbleId": "x"}]})";
  rows.bubbles = {{"x", R"({"type":1,"text":"never read"})"}};
  const auto out = interpret_cursor_rows(rows);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(described(out->events),
            (std::vector<std::string>{"user:do it",
                                      "tool:Edit a:edit_file@/w/a.py",
                                      "result:Tool failed!",
                                      "tool:build:run_terminal_cmd",
                                      "result:exit 1!",
                                      "tool::list_dir",
                                      "assistant:done",
                                      "error:rate limited!",
                                      "assistant:a type that is no integer is the assistant",
                                      "error:boom!"}));
  // The command argument lands in the event's command, not in its text.
  EXPECT_EQ(out->events[3].command, std::optional<std::string>("make"));
  // touched gathers target_file and each code block's fsPath or path, in order; the block with no
  // uri fields adds nothing.
  EXPECT_EQ(out->touched, (std::vector<std::string>{"/w/a.py", "/w/b.py", "/w/c.py"}));
  // A fractional lastUpdatedAt is no time: createdAt stands in.
  EXPECT_EQ(out->summary.updated, 1700000000000);
  EXPECT_EQ(out->summary.title, "");
  EXPECT_FALSE(out->summary.cwd);
  EXPECT_FALSE(out->summary.model);
}

// Composer text that is empty or not JSON fails, while a JSON array is accepted with no times. A
// createdAt beyond the signed 64-bit range, or one given as text, leaves updated at 0 and started
// unset.
TEST(CursorInterpretation, TimesAndFailures) {
  struct Case {
    const char* composer;
    bool ok;
    std::int64_t updated;
    std::optional<std::string> started;
  } cases[] = {
      {"not json", false, 0, std::nullopt},
      {"", false, 0, std::nullopt},
      {"[]", true, 0, std::nullopt},
      {R"({"createdAt": 18446744073709551615})", true, 0, std::nullopt},
      {R"({"createdAt": 5, "lastUpdatedAt": 9})", true, 9, "1970-01-01T00:00:00.005+00:00"},
      {R"({"createdAt": "5"})", true, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    CursorRows rows;
    rows.composer = c.composer;
    const auto out = interpret_cursor_rows(rows);
    ASSERT_EQ(out.has_value(), c.ok) << c.composer;
    if (!out) continue;
    EXPECT_EQ(out->summary.updated, c.updated) << c.composer;
    EXPECT_EQ(out->summary.started, c.started) << c.composer;
  }
  // Client start times beyond the 64-bit range are held at its ends, and give no time text.
  CursorRows rows;
  // 1e300 is beyond the 64-bit range, so that event gets no time. -1500.7 ms is cut toward zero to
  // -1500.
  rows.composer = R"({"conversation": [{"type": 2, "text": "x", "timingInfo": {"clientStartTime": 1e300}},
                                        {"type": 2, "text": "y", "timingInfo": {"clientStartTime": -1500.7}}]})";
  const auto out = interpret_cursor_rows(rows);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->events.size(), 2u);
  EXPECT_FALSE(out->events[0].ts);
  // -1500 ms is 1.5 seconds before the epoch, which gives 23:59:58.500 on the day before.
  EXPECT_EQ(out->events[1].ts, std::optional<std::string>("1969-12-31T23:59:58.500+00:00"));
}

}  // namespace
}  // namespace zelto
