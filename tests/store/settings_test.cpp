#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "store/settings.hpp"
#include "store/store.hpp"
#include "support/temp_home.hpp"

namespace zelto {
namespace {

using testing::TempHome;

void write_file(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Dates the file `seconds` from now.
void date(const fs::path& p, long seconds) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const timespec times[2] = {{now.tv_sec + seconds, 0}, {now.tv_sec + seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// Dates the file an hour back, so that its stamp can be trusted.
void age(const fs::path& p) { date(p, -3600); }

// The view serialised, so that a case compares whole.
std::string shown(const Settings& s) {
  Json out;
  out["edgeTab"] = s.edge_tab;
  out["dock"] = {{"left", s.dock.left}, {"width", s.dock.width ? Json(*s.dock.width) : Json()}};
  if (s.watch) {
    out["watch"] = {{"window", s.watch->window}, {"clipboard", s.watch->clipboard}, {"exclude", s.watch->exclude}};
  } else {
    out["watch"] = nullptr;
  }
  out["disabled"] = s.disabled_sources;
  Json custom = Json::array();
  for (const auto& c : s.custom_sources) custom.push_back({c.path, c.name ? Json(*c.name) : Json()});
  out["custom"] = custom;
  out["projects"] = s.projects;
  out["pct"] = s.context_pct;
  out["reminder"] = s.reset_reminder;
  out["autoSave"] = s.auto_save;
  return out.dump();
}

const std::string kDefaults = shown(Settings{});

// The defaults with some members replaced.
std::string defaults_with(const Json& patch) {
  Json d = *parse_json(kDefaults);
  for (auto it = patch.begin(); it != patch.end(); ++it) d[it.key()] = it.value();
  return d.dump();
}

TEST(SettingsOf, DocumentsToTheView) {
  const struct {
    const char* doc;
    Json changed;  // members of the view that differ from the defaults
  } cases[] = {
      {"{}", Json::object()},
      {"[]", Json::object()},
      {"7", Json::object()},
      // The edge tab goes off only for exactly false.
      {R"({"edgeTab":false})", {{"edgeTab", false}}},
      {R"({"edgeTab":0})", Json::object()},
      {R"({"edgeTab":"false"})", Json::object()},
      // The dock: exactly "left"; a non-negative integer width, held to 340..720.
      {R"({"dock":{"side":"left","width":500}})", {{"dock", {{"left", true}, {"width", 500}}}}},
      {R"({"dock":{"side":"Left","width":100}})", {{"dock", {{"left", false}, {"width", 340}}}}},
      {R"({"dock":{"width":9999}})", {{"dock", {{"left", false}, {"width", 720}}}}},
      {R"({"dock":{"width":18446744073709551615}})", {{"dock", {{"left", false}, {"width", 720}}}}},
      {R"({"dock":{"width":340}})", {{"dock", {{"left", false}, {"width", 340}}}}},
      {R"({"dock":{"width":720}})", {{"dock", {{"left", false}, {"width", 720}}}}},
      {R"({"dock":{"width":-5}})", Json::object()},
      {R"({"dock":{"width":440.5}})", Json::object()},
      {R"({"dock":{"width":"500"}})", Json::object()},
      {R"({"dock":"left"})", Json::object()},
      // The watch: on unless false; texts of the exclude list; sources off only for false.
      {R"({"watch":{}})", {{"watch", {{"window", true}, {"clipboard", true}, {"exclude", Json::array()}}}}},
      {R"({"watch":[]})", {{"watch", {{"window", true}, {"clipboard", true}, {"exclude", Json::array()}}}}},
      {R"({"watch":{"window":false,"clipboard":0,"exclude":["a",1,"b",null],
                    "sources":{"codex":false,"aider":true,"cline":0}}})",
       {{"watch", {{"window", false}, {"clipboard", true}, {"exclude", {"a", "b"}}}}, {"disabled", {"codex"}}}},
      {R"({"watch":{"exclude":"a","sources":["codex"]}})",
       {{"watch", {{"window", true}, {"clipboard", true}, {"exclude", Json::array()}}}}},
      // Custom sources need a text path; the name only when a text.
      {R"({"customSources":[{"path":"/a","name":"A"},{"path":"/b","name":3},{"name":"C"},{"path":5},"x"]})",
       {{"custom", Json::array({Json::array({"/a", "A"}), Json::array({"/b", nullptr})})}}},
      {R"({"customSources":{"path":"/a"}})", Json::object()},
      {R"({"projects":["/p",2,"/q"]})", {{"projects", {"/p", "/q"}}}},
      {R"({"projects":"/p"})", Json::object()},
      // Alerts: any number; the reminder and the automatic hand-off off only for false.
      {R"({"alerts":{"contextPct":90.5,"resetReminder":false}})", {{"pct", 90.5}, {"reminder", false}}},
      {R"({"alerts":{"contextPct":"90","resetReminder":null}})", Json::object()},
      {R"({"alerts":{"contextPct":0}})", {{"pct", 0.0}}},
      {R"({"alerts":[90]})", Json::object()},
      {R"({"handoff":{"autoSave":false}})", {{"autoSave", false}}},
      {R"({"handoff":{"autoSave":"no"}})", Json::object()},
  };
  for (const auto& c : cases) {
    const auto doc = parse_json(c.doc);
    ASSERT_TRUE(doc) << c.doc;
    EXPECT_EQ(shown(settings_of(*doc)), defaults_with(c.changed)) << c.doc;
  }
}

TEST(SettingsFile, MissingBadAndNonRegularFilesReadAsTheDefaults) {
  TempHome home;
  const fs::path path = home.root() / "settings.json";
  const struct {
    const char* name;
    std::function<void()> make;
  } cases[] = {
      {"missing", [] {}},
      {"not JSON", [&] { write_file(path, "{\"edgeTab\":false"); }},
      {"trailing text", [&] { write_file(path, "{\"edgeTab\":false} x"); }},
      {"not UTF-8", [&] { write_file(path, "{\"edgeTab\":false,\"x\":\"\xFF\"}"); }},
      {"a folder", [&] { fs::create_directory(path); }},
      {"a named pipe", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
  };
  for (const auto& c : cases) {
    fs::remove_all(path);
    c.make();
    SettingsFile file(path);
    EXPECT_EQ(shown(*file.get()), kDefaults) << c.name;
    EXPECT_EQ(file.document(), nullptr) << c.name;
  }
}

TEST(SettingsFile, ReadsAgainOnlyWhenTheFileChanged) {
  TempHome home;
  const fs::path path = home.root() / "settings.json";
  SettingsFile file(path);
  EXPECT_TRUE(file.get()->edge_tab);  // no file yet
  EXPECT_TRUE(file.get()->edge_tab);
  EXPECT_EQ(file.reads(), 1u);

  write_file(path, R"({"edgeTab":false})");
  age(path);
  EXPECT_FALSE(file.get()->edge_tab);
  EXPECT_EQ(file.reads(), 2u);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(file.get()->edge_tab);
  EXPECT_EQ(file.reads(), 2u);

  // Written in place and dated back again.
  write_file(path, R"({"edgeTab":true})");
  age(path);
  EXPECT_TRUE(file.get()->edge_tab);
  EXPECT_EQ(file.reads(), 3u);

  // Replaced by another file.
  write_atomic(path, R"({"projects":["/p"]})");
  age(path);
  EXPECT_EQ(file.get()->projects, std::vector<std::string>{"/p"});
  EXPECT_EQ(file.reads(), 4u);

  fs::remove(path);
  EXPECT_TRUE(file.get()->projects.empty());
  EXPECT_EQ(file.reads(), 5u);
  EXPECT_TRUE(file.get()->projects.empty());
  EXPECT_EQ(file.reads(), 5u);
}

TEST(SettingsFile, AFileDatedNowOrLaterIsReadAgain) {
  // Two writes within one tick of the file system's clock can leave equal
  // stamps: a file dated now (or in the future) is not trusted until it has
  // aged.
  TempHome home;
  const fs::path path = home.root() / "settings.json";
  write_file(path, R"({"edgeTab":false})");
  date(path, 60);
  SettingsFile file(path);
  EXPECT_FALSE(file.get()->edge_tab);
  EXPECT_FALSE(file.get()->edge_tab);
  EXPECT_EQ(file.reads(), 2u);
  age(path);
  file.get();
  file.get();
  EXPECT_EQ(file.reads(), 3u);
}

TEST(CurrentSettings, FollowTheSettingsStore) {
  TempHome home;
  EXPECT_EQ(shown(*current_settings()), kDefaults);
  ASSERT_TRUE(store_save("settings", R"({"alerts":{"contextPct":65}})"));
  EXPECT_EQ(current_settings()->context_pct, 65.0);
  EXPECT_EQ(store_pointer("/alerts/contextPct"), Json(65));
  ASSERT_TRUE(store_save("settings", R"({"alerts":{"contextPct":70}})"));
  EXPECT_EQ(current_settings()->context_pct, 70.0);

  // Another data folder has its own settings.
  TempHome other;
  EXPECT_EQ(current_settings()->context_pct, kDefaultContextPct);
  EXPECT_EQ(store_pointer("/alerts/contextPct"), std::nullopt);
}

}  // namespace
}  // namespace zelto
