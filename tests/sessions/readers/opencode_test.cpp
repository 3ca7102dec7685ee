// OpenCode sessions: the rows read from a database the test builds, and the
// session those rows make.
#include <gtest/gtest.h>

#include "sessions/home_fixture.hpp"
#include "sessions/readers/databases.hpp"
#include "sessions/readers/opencode.hpp"
#include "sessions/sqlite_fixture.hpp"

namespace zelto {
namespace {

using testing::SqlValue;
using testing::TempHome;
using testing::TestDb;

// Each test gets a temporary home, and db_path is the spot where opencode_database_path looks for
// the database under it.
class Opencode : public TempHome {
 protected:
  fs::path db_path() const { return opencode_database_path(home); }

  // Values are SqlValue so a test can store NULL, text or a real where the reader wants an
  // integer, as session s2 does.
  static void session(TestDb& db, const std::string& id, SqlValue title, SqlValue directory,
                      SqlValue created, SqlValue updated, SqlValue parent = {}) {
    EXPECT_EQ(db.run("INSERT INTO session (id, title, directory, time_created, time_updated, parent_id) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                     {id, title, directory, created, updated, parent}),
              SQLITE_DONE);
  }
  static void message(TestDb& db, const std::string& session, const std::string& id,
                      std::int64_t time, SqlValue data) {
    // Message data is a SqlValue too, so an integer can be stored where JSON text is expected.
    EXPECT_EQ(db.run("INSERT INTO message (id, session_id, time_created, data) VALUES (?1, ?2, ?3, ?4)",
                     {id, session, time, data}),
              SQLITE_DONE);
  }
  static void part(TestDb& db, const std::string& session, const std::string& message,
                   const std::string& id, std::int64_t time, const std::string& data) {
    EXPECT_EQ(db.run("INSERT INTO part (id, message_id, session_id, time_created, data) "
                     "VALUES (?1, ?2, ?3, ?4, ?5)",
                     {id, message, session, time, data}),
              SQLITE_DONE);
  }

  // Opens the file read-only on each call, returning the open error as text, or else
  // read_opencode's rows for that session key.
  tl::expected<OpencodeRows, std::string> rows(const std::string& key) {
    auto db = SqlDatabase::open_read_only(db_path());
    if (!db) return tl::make_unexpected(db.error());
    return read_opencode(*db, key);
  }
};

TEST_F(Opencode, RowsOfOneSessionInQueryOrder) {
  {
    TestDb db(db_path());
    testing::create_opencode_tables(db);
    session(db, "s1", std::string("Title"), std::string("/work/p"), std::int64_t{1700000000000},
            std::int64_t{1700000005000});
    // s2 has a NULL title, an empty folder, its start stored as text and its update as a real.
    session(db, "s2", SqlValue{}, std::string(""), std::string("soon"), 2.5);
    message(db, "s1", "m2", 20, std::string("{\"role\":\"assistant\"}"));
    // m1 is inserted after m2 but with an earlier time, and an integer as its data.
    message(db, "s1", "m1", 10, std::int64_t{-7});
    message(db, "s2", "other", 5, std::string("{}"));
    // p-b goes in before p-a at the same time, so their order must come from the id, not from
    // insertion.
    part(db, "s1", "m1", "p-b", 11, "B");
    part(db, "s1", "m1", "p-a", 11, "A");
    part(db, "s1", "m2", "p-c", 3, "C");
    db.run("INSERT INTO todo (session_id, content, status, position) VALUES (?1, ?2, ?3, ?4)",
           {std::string("s1"), std::string("second"), std::string("pending"), std::int64_t{2}});
    db.run("INSERT INTO todo (session_id, content, status, position) VALUES (?1, ?2, ?3, ?4)",
           {std::string("s1"), std::string("first"), std::string("done"), std::int64_t{1}});
  }
  auto r = rows("s1");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->title, "Title");
  EXPECT_EQ(r->directory, "/work/p");
  EXPECT_EQ(r->time_created, 1700000000000);
  EXPECT_EQ(r->time_updated, 1700000005000);
  ASSERT_EQ(r->messages.size(), 2u);
  // Messages come back by time_created: m1 at 10 before m2 at 20.
  EXPECT_EQ(r->messages[0].id, "m1");
  // The integer stored as data reads back as its text "-7".
  EXPECT_EQ(r->messages[0].data, "-7");
  EXPECT_EQ(r->messages[1].id, "m2");
  EXPECT_EQ(r->messages[1].time_created, 20);
  // The parts of both messages form one list, and m2's part at time 3 comes first.
  ASSERT_EQ(r->parts.size(), 3u);
  EXPECT_EQ(r->parts[0].data, "C");  // by time, then by id
  EXPECT_EQ(r->parts[1].data, "A");
  EXPECT_EQ(r->parts[2].data, "B");
  ASSERT_EQ(r->todos.size(), 2u);
  EXPECT_EQ(r->todos[0].content, "first");
  EXPECT_EQ(r->todos[1].status, "pending");

  auto other = rows("s2");
  ASSERT_TRUE(other);
  // A NULL title reads as an empty string.
  EXPECT_EQ(other->title, "");
  EXPECT_EQ(other->time_created, 0);  // stored as text
  EXPECT_EQ(other->time_updated, 0);  // stored as a real
  EXPECT_TRUE(other->parts.empty());
  EXPECT_TRUE(other->todos.empty());

  // An unknown key is an error rather than empty rows.
  EXPECT_FALSE(rows("missing"));
}

TEST_F(Opencode, KeysAreDataNeverSql) {
  // Spliced into the query text this key would match every session; bound as a value it matches no
  // id, as expected below.
  const std::string hostile = "x' OR '1'='1";
  const std::string dropper = "a'); DROP TABLE session; --";
  {
    TestDb db(db_path());
    testing::create_opencode_tables(db);
    session(db, "x", std::string("plain"), std::string("/p"), std::int64_t{1}, std::int64_t{1});
    // The id with a quote, a semicolon and a comment marker is stored as an ordinary id.
    session(db, dropper, std::string("odd id"), std::string("/p"), std::int64_t{1}, std::int64_t{2});
    message(db, dropper, "m", 1, std::string(R"({"role":"user"})"));
    part(db, dropper, "m", "p", 1, R"({"type":"text","text":"hello"})");
  }
  EXPECT_FALSE(rows(hostile));
  auto r = rows(dropper);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->title, "odd id");
  EXPECT_EQ(r->parts.size(), 1u);
  // The full session id is the database path, '#', and the key.
  auto s = read_opencode_session(db_path().native() + "#" + dropper);
  ASSERT_TRUE(s) << s.error();
  ASSERT_EQ(s->events.size(), 1u);
  EXPECT_EQ(s->events[0].text, "hello");
  // After the odd key was read, the session table still answers queries.
  EXPECT_TRUE(rows("x"));  // the table is still there
}

TEST_F(Opencode, ADatabaseWithoutTheTodoTableStillReads) {
  {
    TestDb db(db_path());
    testing::create_opencode_tables(db, /*with_todo=*/false);
    session(db, "s", std::string("t"), std::string("/p"), std::int64_t{1}, std::int64_t{1});
  }
  auto r = rows("s");
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->todos.empty());
}

// Builds rows with one message "m" at 1700000001000 ms, with every part attached to it, in a
// session started at 1700000000000.
OpencodeRows one_message(const std::string& message, std::vector<std::string> parts) {
  OpencodeRows r;
  r.time_created = 1700000000000;
  r.messages.push_back({"m", message, 1700000001000});
  for (auto& p : parts) r.parts.push_back({"m", std::move(p)});
  return r;
}

TEST(OpencodeInterpretation, PartsByType) {
  struct Case {
    const char* name;
    std::string message;
    std::vector<std::string> parts;
    // kind:text[:tool][!] per event ("!" marks is_error)
    std::vector<std::string> events;
  } cases[] = {
      {"user text", R"({"role":"user"})", {R"({"type":"text","text":" hi "})"}, {"user:hi"}},
      {"other roles are the assistant", R"({"role":"system"})", {R"({"type":"text","text":"a"})"}, {"assistant:a"}},
      {"synthetic text is left out", R"({"role":"user"})",
       {R"({"type":"text","text":"x","synthetic":true})", R"({"type":"text","text":"y","synthetic":false})"},
       {"user:y"}},
      {"blank text is left out", R"({"role":"user"})", {R"({"type":"text","text":"  "})"}, {}},
      {"failed tool without an error text", "{}",
       {R"({"type":"tool","tool":"bash","state":{"status":"error","input":{"command":"ls","description":"list"}}})"},
       {"tool:list:bash", "result:Tool failed!"}},
      {"failed tool with its error", "{}",
       {R"({"type":"tool","tool":"edit","state":{"status":"error","error":"no such file","title":"Edit a"}})"},
       {"tool:Edit a:edit", "result:no such file!"}},
      {"completed tool", "{}",
       {R"({"type":"tool","state":{"status":"completed"}})"}, {"tool::tool"}},
      {"todowrite gives no tool event", "{}",
       {R"({"type":"tool","tool":"todowrite","state":{"status":"completed"}})"}, {}},
      {"error with only a name", R"({"error":{"name":"ProviderAuthError"}})", {}, {"error:ProviderAuthError!"}},
      {"error message wins over name", R"({"error":{"name":"N","data":{"message":"quota"}}})", {}, {"error:quota!"}},
      {"empty error object", R"({"error":{}})", {}, {"error:The model returned an error!"}},
      {"error that is no object", R"({"error":"x"})", {}, {}},
      {"unparsable message reads as assistant", "not json",
       {R"({"type":"text","text":"still"})", "{broken"}, {"assistant:still"}},
  };
  for (const auto& c : cases) {
    const auto out = interpret_opencode_rows(one_message(c.message, c.parts));
    std::vector<std::string> got;
    for (const auto& e : out.events) {
      std::string s = std::string(event_kind_text(e.kind)) + ":" + e.text;
      if (e.tool) s += ":" + *e.tool;
      if (e.is_error) s += "!";
      got.push_back(s);
      // Every event takes its message's time: 1700000001000 ms is 1700000001 s, written in UTC
      // with an explicit offset.
      EXPECT_EQ(e.ts, std::optional<std::string>("2023-11-14T22:13:21+00:00")) << c.name;
    }
    EXPECT_EQ(got, c.events) << c.name;
  }
}

TEST(OpencodeInterpretation, PlanModelAndSummary) {
  OpencodeRows r;
  // The title has spaces around 95 characters.
  r.title = "  " + std::string(95, 't') + "  ";
  r.directory = "";
  r.time_created = 0;
  r.time_updated = 1700000009000;
  // m2's nested model.modelID replaces m1's modelID; m3 is a user message whose model is not an
  // object, so "second" stays.
  r.messages = {{"m1", R"({"role":"assistant","modelID":"first"})", 1},
                {"m2", R"({"role":"assistant","model":{"modelID":"second"}})", 2},
                {"m3", R"({"role":"user","model":"not an object"})", 3}};
  r.parts = {{"m1", R"({"type":"tool","tool":"todowrite","state":{"input":{"todos":[]}}})"},
             {"m1", R"({"type":"patch","files":["/work/app/a.ts", 5, "/work/app/src/b.ts"]})"},
             {"m2", R"({"type":"tool","tool":"read","state":{"input":{"filePath":"/work/app/c.ts"}}})"},
             {"m3", R"({"type":"text","text":"thanks"})"}};
  r.todos = {{"write tests", "done"}, {"ship", "pending"}};
  const auto out = interpret_opencode_rows(r);
  ASSERT_EQ(out.events.size(), 3u);
  EXPECT_EQ(out.events[0].kind, EventKind::Tool);
  EXPECT_EQ(out.events[0].file, std::optional<std::string>("/work/app/c.ts"));
  EXPECT_EQ(out.events[1].kind, EventKind::User);
  const SessionEvent& plan = out.events[2];
  EXPECT_EQ(plan.kind, EventKind::Todo);
  EXPECT_EQ(plan.tool, std::optional<std::string>("todowrite"));
  EXPECT_FALSE(plan.ts);
  EXPECT_EQ(plan.text, "");
  ASSERT_TRUE(plan.data);
  EXPECT_EQ(plan.data->dump(),
            R"([{"content":"write tests","status":"done"},{"content":"ship","status":"pending"}])");
  EXPECT_EQ(out.summary.model, std::optional<std::string>("second"));
  // The title is trimmed first, then its 95 characters are cut to 90 and an ellipsis.
  EXPECT_EQ(out.summary.title, std::string(90, 't') + "\u2026");
  // An empty directory leaves cwd unset.
  EXPECT_FALSE(out.summary.cwd);
  // time_created 0 is written as the epoch, while updated keeps the stored milliseconds.
  EXPECT_EQ(out.summary.started, std::optional<std::string>("1970-01-01T00:00:00+00:00"));
  EXPECT_EQ(out.summary.updated, 1700000009000);
  EXPECT_EQ(out.touched,
            (std::vector<std::string>{"/work/app/a.ts", "/work/app/src/b.ts", "/work/app/c.ts"}));

  // An empty directory leaves the working folder to the touched files.
  auto finished = finish_session(out.summary, out.events, out.touched);
  EXPECT_EQ(finished.summary.cwd, std::optional<std::string>("/work/app"));
  // A non-empty directory is kept as written, its spaces included.
  r.directory = " /kept as written ";
  EXPECT_EQ(interpret_opencode_rows(r).summary.cwd, std::optional<std::string>(" /kept as written "));
  r.todos.clear();
  EXPECT_EQ(interpret_opencode_rows(r).events.size(), 2u);
}

}  // namespace
}  // namespace zelto
