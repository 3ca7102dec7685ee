// The database sources in the catalogue: listed beside the file sources,
// loaded by their ids, read by `read`, and reported by sources_info.
#include <gtest/gtest.h>

#include "home_fixture.hpp"
#include "lib/command.hpp"
#include "lib/commands.hpp"
#include "sessions/catalogue.hpp"
#include "sessions/readers/databases.hpp"
#include "sessions/read_session.hpp"
#include "sessions/readers/readers.hpp"
#include "sqlite_fixture.hpp"
#include "support/command_call.hpp"

namespace zelto {
namespace {

using testing::TempHome;
using testing::TestDb;

// Fixture that seeds one OpenCode database, one Cursor database and one Claude Code file under the
// temporary home, so listings mix database and file sources.
class DatabaseCatalogue : public TempHome {
 protected:
  // Each call builds a fresh Dispatcher on an InlineExecutor with the session and source commands
  // bound to the fixture's catalogue, so the command has finished and its Reply is ready when this
  // returns.
  Reply call(const std::string& name, const Json& args = Json::object()) {
    InlineExecutor inline_executor;
    Dispatcher d(inline_executor);
    add_session_commands(d, catalogue);
    add_source_commands(d);
    return testing::call_command(d, name, args);
  }

  void SetUp() override {
    TempHome::SetUp();
    opencode = opencode_database_path(home);
    cursor = cursor_database_path(root / "config");
    TestDb oc(opencode);
    testing::create_opencode_tables(oc);
    // Only 'top' is expected in the listing: 'child' differs by having a parent_id and 'silent' by
    // having an empty title and no user message.
    oc.exec(
        "INSERT INTO session (id, title, directory, time_created, time_updated, parent_id) VALUES "
        "('top', 'Port the parser', '/work/p', 1700000000000, 1700000300000, NULL),"
        "('child', 'A sub-task', '/work/p', 1700000000000, 1700000400000, 'top'),"
        "('silent', '', '/work/p', 1700000000000, 1700000350000, NULL);"
        "INSERT INTO message (id, session_id, time_created, data) VALUES "
        "('m1', 'top', 1700000001000, '{\"role\":\"user\"}'),"
        "('m2', 'top', 1700000002000, '{\"role\":\"assistant\",\"modelID\":\"big-model\"}'),"
        "('m3', 'child', 1700000001000, '{\"role\":\"user\"}'),"
        "('m4', 'silent', 1700000001000, '{\"role\":\"assistant\"}');"
        "INSERT INTO part (id, message_id, session_id, time_created, data) VALUES "
        "('p1', 'm1', 'top', 1, '{\"type\":\"text\",\"text\":\"port it\"}'),"
        "('p2', 'm2', 'top', 2, '{\"type\":\"text\",\"text\":\"done\"}'),"
        "('p3', 'm3', 'child', 1, '{\"type\":\"text\",\"text\":\"sub\"}'),"
        "('p4', 'm4', 'silent', 1, '{\"type\":\"text\",\"text\":\"no user here\"}');");
    TestDb cu(cursor);
    testing::create_cursor_table(cu);
    // c2 has an empty conversation, and only c1 is expected to be listed.
    cu.exec(R"(INSERT INTO cursorDiskKV (key, value) VALUES
      ('composerData:c1', '{"name":"Tidy CSS","lastUpdatedAt":1700000200000,"conversation":[{"type":1,"text":"tidy"},{"type":2,"text":"tidied"}]}'),
      ('composerData:c2', '{"name":"Nothing","lastUpdatedAt":1700000900000,"conversation":[]}');)");
    // The third argument gives the file the time 1700000100 seconds, which is 1700000100000 ms and
    // so older than both database records; the 300 trailing newlines leave a single record.
    write(home / ".claude/projects/p/t.jsonl",
          std::string(R"({"type":"user","cwd":"/w","timestamp":"2023-11-14T22:15:00Z","message":{"role":"user","content":"older"}})") +
              "\n" + std::string(300, '\n'),
          1700000100);
  }
  // EXPECT_TRUE records a failed listing without stopping the test, and the function then returns
  // an empty vector.
  std::vector<std::string> listed_ids() {
    std::vector<std::string> out;
    const Reply r = call("sessions_list");
    EXPECT_TRUE(r);
    if (r) {
      for (const auto& s : *r) out.push_back(s["id"].get<std::string>());
    }
    return out;
  }
  fs::path opencode, cursor;
};

TEST_F(DatabaseCatalogue, ListedNewestFirstBesideTheFileSources) {
  const auto t = (home / ".claude/projects/p/t.jsonl").string();
  // Newest first by update time: top at 1700000300000 ms, then c1 at 1700000200000, then the file
  // at 1700000100000.
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"opencode|" + opencode.native() + "#top",
                                                     "cursor|" + cursor.native() + "#c1",
                                                     "claude-code|" + t}));
  // Turning the opencode source off in settings removes its one entry, so three becomes two.
  settings(R"({"watch":{"sources":{"opencode":false}}})");
  EXPECT_EQ(listed_ids().size(), 2u);
}

TEST_F(DatabaseCatalogue, LoadedByTheirIds) {
  const Reply r = call("session_load", {{"id", "opencode|" + opencode.native() + "#top"}, {"withImages", false}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["summary"]["title"], "Port the parser");
  EXPECT_EQ((*r)["summary"]["model"], "big-model");
  EXPECT_EQ((*r)["summary"]["cwd"], "/work/p");
  // Only m1 has the user role among top's messages, so user_turns is 1.
  EXPECT_EQ((*r)["summary"]["user_turns"], 1);
  // updated is the session's time_updated in milliseconds, unchanged.
  EXPECT_EQ((*r)["summary"]["updated"], 1700000300000);
  ASSERT_EQ((*r)["events"].size(), 2u);
  EXPECT_EQ((*r)["events"][1]["text"], "done");

  const Reply c = call("session_load", {{"id", "cursor|" + cursor.native() + "#c1"}});
  ASSERT_TRUE(c) << c.error();
  EXPECT_EQ((*c)["summary"]["title"], "Tidy CSS");
  EXPECT_EQ((*c)["events"].size(), 2u);

  // A record that the listing leaves out is not loaded.
  const Reply child = call("session_load", {{"id", "opencode|" + opencode.native() + "#child"}});
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error(), "That session is outside the folders Zelto reads.");
}

TEST_F(DatabaseCatalogue, ReadByTheirIdsAsFiles) {
  // read_session_file takes the database path plus '#' and a key and bypasses the listing, so
  // 'child' and the empty c2 read, while an unknown key or a path with no '#key' fails.
  auto s = read_session_file("opencode", opencode.native() + "#child");
  ASSERT_TRUE(s) << s.error();
  ASSERT_EQ(s->events.size(), 1u);
  EXPECT_EQ(s->events[0].text, "sub");
  EXPECT_TRUE(read_session_file("cursor", cursor.native() + "#c2"));
  EXPECT_FALSE(read_session_file("cursor", cursor.native() + "#nope"));
  EXPECT_FALSE(read_session_file("cursor", cursor.native()));
}

// A database listing cut short says so: each session it listed carries the
// note in the list's answer, and sources_info carries it in the source's
// row, also when nothing it read could be listed.
TEST_F(DatabaseCatalogue, AListingCutShortSaysSoInTheListAndInTheSources) {
  {
    // A fourth OpenCode session, 'late', with its own user message; parent_id is omitted from the
    // column list.
    TestDb oc(opencode);
    oc.exec(
        "INSERT INTO session (id, title, directory, time_created, time_updated) VALUES "
        "('late', 'Late', '/work/p', 1700000000000, 1700000100000);"
        "INSERT INTO message (id, session_id, time_created, data) VALUES "
        "('m5', 'late', 1700000001000, '{\"role\":\"user\"}');"
        "INSERT INTO part (id, message_id, session_id, time_created, data) VALUES "
        "('p5', 'm5', 'late', 1, '{\"type\":\"text\",\"text\":\"late one\"}');");
  }
  // RAII guard that sets the listing read limit to 1 and puts it back to 0 on scope exit,
  // including on a throw, so later tests are not limited.
  struct Limit {
    Limit() { database_listing().set_read_limit(1); }
    ~Limit() { database_listing().set_read_limit(0); }
  };
  // Reply has no default value, so both start as empty errors and are assigned inside the guarded
  // scope.
  Reply list = tl::make_unexpected(std::string());
  Reply sources = tl::make_unexpected(std::string());
  {
    const Limit limit;
    list = call("sessions_list");
    sources = call("sources_info");
  }
  ASSERT_TRUE(list) << list.error();
  ASSERT_TRUE(sources) << sources.error();
  std::size_t from_opencode = 0;
  for (const auto& s : *list) {
    if (s["source"] == "opencode") {
      ++from_opencode;
      EXPECT_EQ(s["id"], "opencode|" + opencode.native() + "#late");
      // OpenCode now holds four sessions; with a limit of 1, one is read and only 'late' is
      // listed.
      EXPECT_EQ(s["listing"], "incomplete: 1 of 4 read");
    } else {
      EXPECT_FALSE(s.contains("listing")) << s["id"];
    }
    EXPECT_NE(s["source"], "cursor");  // the one composer read has no messages
  }
  EXPECT_EQ(from_opencode, 1u);
  // Row 3 is Cursor and row 10 is OpenCode. Cursor's row carries the note even though no Cursor
  // session reached the list.
  EXPECT_EQ((*sources)[3].dump(), R"({"found":true,"id":"cursor","listing":"incomplete: 1 of 2 read","name":"Cursor"})");
  EXPECT_EQ((*sources)[10]["listing"], "incomplete: 1 of 4 read");
  // Row 0 (Claude Code) is a file source and gets no note.
  EXPECT_FALSE((*sources)[0].contains("listing"));
}

TEST_F(DatabaseCatalogue, SourcesInfoAnswersThroughTheCommand) {
  // The extra argument is ignored.
  const Reply r = call("sources_info", {{"ignored", 1}});
  ASSERT_TRUE(r);
  // All 14 sources are reported, in a fixed order. Row 1 has nothing seeded for it, so found is
  // false.
  ASSERT_EQ(r->size(), 14u);
  EXPECT_EQ((*r)[0].dump(), R"({"found":true,"id":"claude-code","name":"Claude Code"})");
  EXPECT_EQ((*r)[3].dump(), R"({"found":true,"id":"cursor","name":"Cursor"})");
  EXPECT_EQ((*r)[10].dump(), R"({"found":true,"id":"opencode","name":"OpenCode"})");
  EXPECT_EQ((*r)[1]["found"], false);
}

}  // namespace
}  // namespace zelto
