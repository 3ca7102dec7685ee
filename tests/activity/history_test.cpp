/*
 * Tests the activity history and its commands: the exact JSON form of items and how read_items
 * refuses a whole text for any bad part, the 800-entry cap, id continuation after a load, watch
 * settings kept per history, saving only after a change, and pushes racing saves. Each test makes
 * its own TempHome before any file is touched. The ActivityCommands fixture registers the activity
 * commands on a Dispatcher driven by an InlineExecutor and calls them by name through
 * call_command, checking results, stored files and error sentences.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "activity/history.hpp"
#include "lib/commands.hpp"
#include "store/paths.hpp"
#include "support/command_call.hpp"
#include "support/temp_home.hpp"
#include "support/test_services.hpp"

namespace zelto {
namespace {

// A file not yet written reads as the empty text, which the race test skips.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void spit(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

Item window_item(std::string app, std::int64_t ts) {
  Item i;
  i.kind = "window";
  i.app = std::move(app);
  i.title = "t";
  i.ts = ts;
  i.dur = 5;
  return i;
}

TEST(ActivityItems, JsonFormIsExactAndReadsBack) {
  // Fields in aggregate order id, ts, kind, app, title, text, dur; the non-ASCII dash and the
  // quotes check the escaping of the written form.
  Item i{7, -3, "clipboard", "code", "main.cpp — Code", "x \"y\"", 0};
  EXPECT_EQ(write_item_json(i).dump(),
            R"({"id":7,"ts":-3,"kind":"clipboard","app":"code","title":"main.cpp — Code","text":"x \"y\"","dur":0})");
  const auto back = read_items(write_items_json({i, i}).dump());
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 2u);
  EXPECT_EQ((*back)[1].title, i.title);
  EXPECT_EQ((*back)[1].ts, -3);
}

TEST(ActivityItems, ReaderRejectsTheWholeText) {
  const std::string ok = R"({"id":1,"ts":2,"kind":"note","app":"","title":"","text":"","dur":0})";
  EXPECT_TRUE(read_items("[" + ok + "," + ok + "]  \n"));
  EXPECT_TRUE(read_items("[]"));
  // The extremes of an unsigned id and of signed ts and dur are accepted, and an unknown member
  // with nested content is ignored.
  EXPECT_TRUE(read_items(R"([{"id":18446744073709551615,"ts":-9223372036854775808,"kind":"a","app":"b","title":"c","text":"d","dur":9223372036854775807,"extra":[1,{"x":1}]}])"));
  const std::string rejected[] = {
      "",
      "{}",
      "[" + ok + "] x",                                       // text after the array
      "[" + ok + "][]",
      "[" + ok + ",1]",                                       // not an object
      R"([{"id":1,"id":1,"ts":2,"kind":"note","app":"","title":"","text":"","dur":0}])",  // repeated key
      R"([{"id":1,"ts":2,"kind":"note","kind":"x","app":"","title":"","text":"","dur":0}])",
      R"([{"id":1,"ts":2,"kind":"note","app":"","title":"","text":""}])",                // no dur
      R"([{"id":-1,"ts":2,"kind":"note","app":"","title":"","text":"","dur":0}])",       // negative id
      R"([{"id":18446744073709551616,"ts":2,"kind":"note","app":"","title":"","text":"","dur":0}])",
      R"([{"id":1,"ts":9223372036854775808,"kind":"note","app":"","title":"","text":"","dur":0}])",
      R"([{"id":1.5,"ts":2,"kind":"note","app":"","title":"","text":"","dur":0}])",
      R"([{"id":1,"ts":"2","kind":"note","app":"","title":"","text":"","dur":0}])",
      R"([{"id":1,"ts":2,"kind":null,"app":"","title":"","text":"","dur":0}])",
      "[" + ok + ",",
      std::string("[\"\xff\"]"),                             // not UTF-8
      std::string(300, '[') + std::string(300, ']'),          // nested too deep
  };
  // The message shows the first 120 bytes, enough to tell the cases apart.
  for (const auto& text : rejected) EXPECT_FALSE(read_items(text)) << text.substr(0, 120);
  // A repeated key inside an ignored member still rejects the file.
  EXPECT_FALSE(read_items(R"([{"id":1,"ts":2,"kind":"a","app":"","title":"","text":"","dur":0,"x":{"a":1,"a":2}}])"));
}

TEST(ActivityHistory, TheEntryAfterTheCapDropsTheOldest) {
  testing::TempHome home;
  ActivityHistory h(home.root() / "activity.json");
  std::vector<Json> announced;
  h.set_announce([&](const Json& j) { announced.push_back(j); });
  // 801 pushes get ids 1 to 801; the 801st drops id 1 (app0), leaving ids 2 to 801.
  for (int i = 0; i < 801; ++i) h.push(window_item("app" + std::to_string(i), i));
  const auto all = h.recent(10000);
  ASSERT_EQ(all.size(), 800u);
  EXPECT_EQ(all.front().id, 2u);
  EXPECT_EQ(all.front().app, "app1");
  EXPECT_EQ(all.back().id, 801u);
  // Every push is announced, the one that caused a drop included.
  ASSERT_EQ(announced.size(), 801u);
  EXPECT_EQ(announced.back()["id"], 801);
  h.save();
  const auto saved = read_items(slurp(h.file()));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->size(), 800u);
  struct stat st {};
  ASSERT_EQ(::stat(h.file().c_str(), &st), 0);
  // The saved file may be read and written only by its owner.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Recent: the newest n, oldest first.
  const auto three = h.recent(3);
  ASSERT_EQ(three.size(), 3u);
  // The newest three of ids 2 to 801 are 799, 800 and 801.
  EXPECT_EQ(three[0].id, 799u);
  EXPECT_TRUE(h.recent(0).empty());
}

TEST(ActivityHistory, LoadKeepsAllAndContinuesIds) {
  testing::TempHome home;
  const auto file = home.root() / "activity.json";
  std::vector<Item> many;
  for (int i = 0; i < 1000; ++i) {
    Item it = window_item("a", i);
    // Ids 10, 12, up to 2008, so the next id, 2009, is one past the largest loaded, not the count
    // plus one.
    it.id = static_cast<std::uint64_t>(i) * 2 + 10;
    many.push_back(it);
  }
  spit(file, write_items_json(many).dump());
  ActivityHistory h(file);
  h.load();
  // A load keeps all 1000 entries though over the cap; the next push trims to 800.
  EXPECT_EQ(h.recent(5000).size(), 1000u);
  const Item pushed = h.push(window_item("b", 1));
  EXPECT_EQ(pushed.id, 2009u);
  EXPECT_EQ(h.recent(5000).size(), 800u);
}

// Each history keeps its own watch settings: the settings document's
// "/watch" reaches only the history it is applied to, and an entry that is
// not an object brings the defaults back.
TEST(ActivityHistory, WatchSettingsBelongToTheirHistory) {
  testing::TempHome home;
  ActivityHistory applied(home.root() / "a.json");
  ActivityHistory other(home.root() / "b.json");
  // The non-string 3 in exclude is dropped, and " Slack " is kept untrimmed.
  spit(data_dir() / "settings.json",
       R"({"watch": {"window": false, "clipboard": true, "exclude": [" Slack ", 3]}})");
  applied.apply_watch_settings();
  EXPECT_FALSE(applied.watch_config().window);
  EXPECT_TRUE(applied.watch_config().clipboard);
  EXPECT_EQ(applied.watch_config().exclude, std::vector<std::string>{" Slack "});
  EXPECT_TRUE(other.watch_config().window);
  EXPECT_TRUE(other.watch_config().exclude.empty());

  // A watch entry that is not an object brings the defaults back: window watched, nothing
  // excluded.
  spit(data_dir() / "settings.json", R"({"watch": 5})");
  applied.apply_watch_settings();
  EXPECT_TRUE(applied.watch_config().window);
  EXPECT_TRUE(applied.watch_config().exclude.empty());
}

TEST(ActivityHistory, BadFilesLoadNothing) {
  testing::TempHome home;
  const auto file = home.root() / "activity.json";
  // The missing dur makes the whole file unreadable, so nothing loads and ids start again at 1.
  spit(file, R"([{"id":5,"ts":2,"kind":"note","app":"","title":"","text":""}])");
  ActivityHistory h(file);
  h.load();
  EXPECT_TRUE(h.recent(10).empty());
  EXPECT_EQ(h.push(window_item("a", 1)).id, 1u);
  // A named pipe in its place never blocks the load.
  const auto fifo = home.root() / "fifo.json";
  // No writer ever opens this FIFO, so an open for reading would wait for one; the test finishes
  // only if load does not open it that way.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ActivityHistory p(fifo);
  p.load();
  EXPECT_TRUE(p.recent(10).empty());
}

TEST(ActivityHistory, SavesOnlyWhenChanged) {
  testing::TempHome home;
  ActivityHistory h(home.root() / "activity.json");
  // A history with no pushes saves nothing, not even an empty array.
  h.save();
  EXPECT_FALSE(std::filesystem::exists(h.file()));
  h.push(window_item("a", 1));
  h.save();
  // Overwriting with a marker shows whether the next save rewrites the file.
  spit(h.file(), "sentinel");
  h.save();  // nothing changed since
  EXPECT_EQ(slurp(h.file()), "sentinel");
}

TEST(ActivityHistory, PushesRacingSavesAlwaysLeaveAFileThatParses) {
  testing::TempHome home;
  ActivityHistory h(home.root() / "activity.json");
  std::atomic<bool> done{false};
  std::thread pusher([&] {
    // App names of 0 to 49 characters vary the file size between saves.
    for (int i = 0; i < 3000; ++i) h.push(window_item(std::string(i % 50, 'x'), i));
    done = true;
  });
  std::thread saver([&] {
    while (!done) h.save();
  });
  int reads = 0;
  while (!done) {
    const std::string text = slurp(h.file());
    if (!text.empty()) {
      // Every non-empty read must parse, so a reader must never see a half-written file.
      ASSERT_TRUE(read_items(text)) << text.substr(0, 200);
      ++reads;
    }
  }
  pusher.join();
  saver.join();
  // The saver may stop before the last push is saved, so a final save runs after both threads end.
  h.save();
  const auto last = read_items(slurp(h.file()));
  ASSERT_TRUE(last);
  ASSERT_EQ(last->size(), 800u);
  // 3000 pushes give ids 1 to 3000, of which the cap keeps the newest 800.
  EXPECT_EQ(last->back().id, 3000u);  // the final save holds the newest entry
}

// The activity commands on an inline dispatcher, in a home of their own.
class ActivityCommands : public ::testing::Test {
 protected:
  ActivityCommands() { add_activity_commands(d, services.services); }

  auto call(std::string_view name, Json args) { return testing::call_command(d, name, std::move(args)); }

  // Members are built in declaration order, so the temporary home exists before the services are
  // made.
  testing::TempHome home;
  InlineExecutor ex;
  Dispatcher d{ex};
  testing::TestServices services;
};

TEST_F(ActivityCommands, ClearWritesAnEmptyArrayAndIdsContinue) {
  // The kind is lower-cased, the 250-character title is cut to 200 plus an ellipsis, and a blank
  // text trims to empty.
  ASSERT_TRUE(call("activity_note", Json{{"kind", "Note"}, {"title", std::string(250, 't')}, {"text", "  \n "}}));
  ASSERT_TRUE(call("activity_note", Json{{"kind", "screenshot"}, {"title", " a "}, {"text", "b"}}));
  auto recent = call("activity_recent", Json{{"limit", 5}});
  ASSERT_TRUE(recent);
  ASSERT_EQ(recent->size(), 2u);
  EXPECT_EQ((*recent)[0]["kind"], "note");
  EXPECT_EQ((*recent)[0]["app"], "Zelto");
  EXPECT_EQ((*recent)[0]["title"], std::string(200, 't') + "…");
  EXPECT_EQ((*recent)[0]["text"], "");
  EXPECT_EQ((*recent)[1]["kind"], "screenshot");
  EXPECT_EQ((*recent)[1]["title"], "a");
  // A negative limit fails the command, while a null limit counts as none given and returns both
  // notes.
  EXPECT_FALSE(call("activity_recent", Json{{"limit", -1}}));
  EXPECT_EQ(call("activity_recent", Json{{"limit", nullptr}})->size(), 2u);

  ASSERT_TRUE(call("activity_clear", Json::object()));
  // Clearing writes the empty array at once.
  EXPECT_EQ(slurp(services.services.activity.file()), "[]");
  ASSERT_TRUE(call("activity_note", Json{{"kind", "zelto"}, {"title", "x"}, {"text", "y"}}));
  recent = call("activity_recent", Json::object());
  ASSERT_EQ(recent->size(), 1u);
  // Ids continue after a clear: the two notes took 1 and 2, so the next is 3.
  EXPECT_EQ((*recent)[0]["id"], 3);

  ASSERT_TRUE(call("activity_config", Json{{"window", false}, {"clipboard", true}, {"exclude", {" Slack "}}}));
  EXPECT_FALSE(services.services.activity.watch_config().window);
  EXPECT_EQ(services.services.activity.watch_config().exclude, std::vector<std::string>{" Slack "});
  // Unlike the settings file, which drops a non-string exclusion, the command refuses it.
  EXPECT_FALSE(call("activity_config", Json{{"window", false}, {"clipboard", true}, {"exclude", {1}}}));
}

TEST_F(ActivityCommands, ShotDeleteActsOnlyOnScreenshots) {
  const auto settings = data_dir() / "settings.json";
  spit(settings, "{}");
  const auto shot = shots_dir() / "shot-1.png";
  // The PNG signature followed by a few filler bytes.
  spit(shot, std::string("\x89PNG\r\n\x1a\n", 8) + "rest");
  const auto link = shots_dir() / "link.png";
  std::filesystem::create_symlink(settings, link);
  // Refused paths: a file outside the screenshots folder, a link inside it to that file, a missing
  // file, the folder itself and a relative path.
  for (const auto& p : {settings.string(), link.string(), (shots_dir() / "none.png").string(),
                        shots_dir().string(), std::string("relative.png")}) {
    auto r = call("shot_delete", Json{{"path", p}});
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error(), "Only Zelto's own screenshots can be deleted.");
  }
  // The link's target survives the refused delete.
  EXPECT_TRUE(std::filesystem::exists(settings));
  EXPECT_TRUE(call("shot_delete", Json{{"path", shot.string()}}));
  EXPECT_FALSE(std::filesystem::exists(shot));
  // A second delete of the same shot fails, the file being gone.
  EXPECT_FALSE(call("shot_delete", Json{{"path", shot.string()}}));
}

}  // namespace
}  // namespace zelto
