#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "command_call.hpp"
#include "home_fixture.hpp"
#include "lib/command.hpp"
#include "lib/commands.hpp"
#include "sessions/catalogue.hpp"
#include "sessions/pictures.hpp"
#include "sessions/session_detail.hpp"
#include "sessions_json.hpp"
#include "util/base64.hpp"

namespace zelto {
namespace {

using testing::session_detail_json;
using testing::TempHome;

// A 2x3 PNG (RGBA, 8 bits), and the same bytes as standard Base64.
const char* kPngBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAADCAYAAAC56t6BAAAAEUlEQVR4nGP4z8DwH4QZMBgAoXkL9U3EmgcAAAAASUVORK5CYII=";

// Another PNG, 4x5, whose Base64 text is as long as the first's.
const char* kOtherPngBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAQAAAAFCAYAAABirU3bAAAAEklEQVR4nGM4ISf3HxkzUEEAAKgzKD17FTytAAAAAElFTkSuQmCC";

std::string claude_user(const std::string& text, const std::string& ts = "2025-03-01T10:00:00Z") {
  return R"({"type":"user","cwd":"/w","timestamp":")" + ts + R"(","message":{"role":"user","content":")" + text +
         "\"}}\n";
}

std::string image_block(const std::string& media_type, const std::string& data) {
  return R"({"type":"image","source":{"type":"base64","media_type":")" + media_type + R"(","data":")" + data + "\"}}";
}

std::string claude_images(const std::vector<std::string>& blocks, bool sidechain = false) {
  std::string content;
  for (const auto& b : blocks) content += (content.empty() ? "" : ",") + b;
  return std::string(R"({"type":"user",)") + (sidechain ? R"("isSidechain":true,)" : "") +
         R"("message":{"role":"user","content":[)" + content + "]}}\n";
}

std::string pad(std::string text) {
  // Transcripts of 300 bytes or less are not listed.
  while (text.size() <= 300) text += "\n";
  return text;
}

class Catalogue : public TempHome {
 protected:
  Reply call(const std::string& name, const Json& args) {
    return testing::call_session_command(catalogue, name, args);
  }
  fs::path claude(const std::string& name, const std::string& text, std::int64_t mtime) {
    return write(home / ".claude/projects/p" / name, pad(text), mtime);
  }
};

TEST_F(Catalogue, ListsReadableSessionsWithUserTurnsNewestFirst) {
  claude("old.jsonl", claude_user("old prompt"), 1700000000);
  claude("tie1.jsonl", claude_user("tie one"), 1700000500);
  claude("tie2.jsonl", claude_user("tie two"), 1700000500);
  claude("assistant-only.jsonl", R"({"type":"assistant","message":{"content":[{"type":"text","text":"hi"}]}})" "\n",
         1800000000);
  write(home / ".codex/sessions/2025/01/01/r.jsonl",
        pad(R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"codex prompt"}]}})" "\n"),
        1700001000);
  const Reply r = call("sessions_list", Json::object());
  ASSERT_TRUE(r) << r.error();
  std::vector<std::string> titles;
  for (const auto& s : *r) titles.push_back(s["title"]);
  // Equal times keep the scan's order, which lists tie1/tie2 as the folder does.
  std::vector<fs::path> order;
  walk_transcripts(home / ".claude/projects/p", 0, order);
  std::vector<std::string> ties;
  for (const auto& p : order) {
    if (p.filename() == "tie1.jsonl") ties.push_back("tie one");
    if (p.filename() == "tie2.jsonl") ties.push_back("tie two");
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"codex prompt", ties[0], ties[1], "old prompt"}));
  // Keys in their fixed order, source_label left out.
  std::vector<std::string> keys;
  for (auto it = (*r)[0].begin(); it != (*r)[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys.front(), "id");
  EXPECT_EQ(keys.back(), "size");
  EXPECT_EQ(keys.size(), 27u);
  // Not listed for want of a user turn, but still loadable by its id.
  const Reply only = call("session_load", {{"id", "claude-code|" + (home / ".claude/projects/p/assistant-only.jsonl").string()},
                                           {"withImages", nullptr}});
  ASSERT_TRUE(only) << only.error();
  EXPECT_EQ((*only)["summary"]["user_turns"], 0);
}

TEST_F(Catalogue, LoadAcceptsOnlyListedSessions) {
  const fs::path listed = claude("a.jsonl", claude_user("hello"), 1700000000);
  const fs::path outside = write(home / "elsewhere" / "a.jsonl", pad(claude_user("secret")));
  const std::string dir = (home / ".claude/projects/p").string();
  const struct {
    std::string id;
    std::optional<std::string> failure;
  } cases[] = {
      {"no bar at all", "Bad session id."},
      {"claude-code|" + outside.string(), "That session is outside the folders Zelto reads."},
      {"claude-code|" + dir + "/../p/a.jsonl", "That session is outside the folders Zelto reads."},
      {"claude-code|" + dir + "\\a.jsonl", "That session is outside the folders Zelto reads."},
      {"claude-code|" + listed.string(), std::nullopt},
      {"claude-code|" + dir + "//./a.jsonl", std::nullopt},
      {"wrong-source|" + listed.string(), "That session is outside the folders Zelto reads."},
  };
  for (const auto& c : cases) {
    const Reply r = call("session_load", {{"id", c.id}, {"withImages", false}});
    if (c.failure) {
      ASSERT_FALSE(r) << c.id;
      EXPECT_EQ(r.error(), *c.failure);
    } else {
      ASSERT_TRUE(r) << c.id << ": " << r.error();
      // The listed entry is what is read and answered, whatever the spelling.
      EXPECT_EQ((*r)["summary"]["id"], "claude-code|" + listed.string());
      EXPECT_EQ((*r)["events"][0]["text"], "hello");
      EXPECT_EQ((*r)["images"], Json::array());
      std::vector<std::string> keys;
      for (auto it = r->begin(); it != r->end(); ++it) keys.push_back(it.key());
      EXPECT_EQ(keys, (std::vector<std::string>{"summary", "events", "artifacts", "images"}));
    }
  }
  fs::remove(listed);
  // Gone since the scan: the session is no longer listed.
  EXPECT_EQ(call("session_load", {{"id", "claude-code|" + listed.string()}}).error(),
            "That session is outside the folders Zelto reads.");
  EXPECT_EQ(call("session_load", Json::object()).has_value(), false);
}

// A folder of transcripts also added as one of the user's own folders is
// listed under both sources; each id loads its own source's reading, whether
// the list came first or not.
TEST_F(Catalogue, AnIdLoadsTheReadingOfItsOwnSource) {
  const fs::path f = claude("session-one.jsonl", claude_user("hello from the transcript"), 1700000000);
  settings(Json{{"customSources", Json::array({{{"path", f.parent_path().string()}, {"name", "Mine"}}})}}.dump());
  const std::string claude_id = "claude-code|" + f.string();
  const std::string custom_id = "custom|" + f.string();
  for (const bool listed_first : {false, true}) {
    SCOPED_TRACE(listed_first ? "after the list" : "without a list");
    ::zelto::Catalogue fresh;
    const Reply list = testing::call_session_command(fresh, "sessions_list", Json::object());
    ASSERT_TRUE(list) << list.error();
    std::set<std::string> ids;
    for (const auto& s : *list) ids.insert(s["id"].get<std::string>());
    EXPECT_EQ(ids, (std::set<std::string>{claude_id, custom_id}));
    ::zelto::Catalogue& catalogue = listed_first ? fresh : this->catalogue;
    for (const auto& [id, source, title] :
         {std::tuple<std::string, std::string, std::string>{custom_id, "custom", "session one"},
          std::tuple<std::string, std::string, std::string>{claude_id, "claude-code", "hello from the transcript"}}) {
      const Reply r = testing::call_session_command(catalogue, "session_load", {{"id", id}, {"withImages", false}});
      ASSERT_TRUE(r) << id << ": " << r.error();
      EXPECT_EQ((*r)["summary"]["id"], id);
      EXPECT_EQ((*r)["summary"]["source"], source);
      EXPECT_EQ((*r)["summary"]["title"], title);
    }
  }
  // An id of a source that lists no such session is outside, whatever
  // other source lists its path.
  for (const std::string& id : {"codex|" + f.string(), "no-such-source|" + f.string()}) {
    EXPECT_EQ(call("session_load", {{"id", id}}).error(), "That session is outside the folders Zelto reads.") << id;
  }
}

TEST_F(Catalogue, SessionsInFoldersNamedInAnotherEncodingKeepIdsOfTheirOwnAndLoad) {
  // "cafè" and "café" in Latin-1: names that differ only in bytes that are
  // not UTF-8. Each keeps an id of its own, with the byte escaped, and each
  // id loads its own session, read from the listed path.
  const fs::path grave = write(home / ".claude/projects/caf\xe8" / "s.jsonl", pad(claude_user("bonsoir")), 1700000000);
  const fs::path acute = write(home / ".claude/projects/caf\xe9" / "s.jsonl", pad(claude_user("bonjour")), 1700000100);
  const Reply list = call("sessions_list", Json::object());
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 2u);
  struct Want {
    const char* escaped;
    const char* text;
  };
  const Want wants[] = {{"caf\\xE9/s.jsonl", "bonjour"}, {"caf\\xE8/s.jsonl", "bonsoir"}};
  for (std::size_t i = 0; i < 2; ++i) {
    const std::string id = (*list)[i]["id"];
    EXPECT_NE(id.find(wants[i].escaped), std::string::npos) << id;
    EXPECT_EQ((*list)[i]["path"], id.substr(id.find('|') + 1));
    const Reply r = call("session_load", {{"id", id}, {"withImages", false}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ((*r)["summary"]["id"], id);
    EXPECT_EQ((*r)["events"][0]["text"], wants[i].text) << id;
  }
  EXPECT_NE((*list)[0]["id"], (*list)[1]["id"]);
  EXPECT_TRUE(fs::exists(grave) && fs::exists(acute));
}

TEST_F(Catalogue, ListedSessionDeletedSinceTheScanCannotBeRead) {
  const fs::path f = claude("gone.jsonl", claude_user("x"), 1700000000);
  const auto entries = catalogue.scan();
  fs::remove(f);
  EXPECT_EQ(catalogue.load("claude-code|" + f.string(), false, entries).error(),
            "Could not read the session.");
}

TEST_F(Catalogue, PicturesOfATranscript) {
  const std::string png = image_block("image/png", kPngBase64);
  const std::string text = claude_user("look") +
                           claude_images({png, png, image_block("image/jpeg", "/9j/"), image_block("image/webp", "UklG")}, true) +
                           claude_images({png, image_block("image/jpeg", "/9j/"), image_block("image/webp", "UklG")}) +
                           claude_images({image_block("image/png", "not base64!"),
                                          R"({"type":"image","source":{"type":"url","url":"x"}})",
                                          R"({"type":"input_image","image_url":"data:image/png,abc"})"}) +
                           claude_images({png, png, png, png, png, png}) + claude_images({png});
  const fs::path f = claude("rollout-shared-prefix-1.jsonl", text, 1700000000);
  const fs::path g = claude("rollout-shared-prefix-2.jsonl", text, 1700000000);
  const auto first = catalogue.pictures("claude-code", f);
  // 3 + 0 + 6 = 9: every picture of the line that passes 8 is taken, and
  // the next line is not examined.
  ASSERT_EQ(first.size(), 9u);
  EXPECT_EQ(first[0].width, 2u);
  EXPECT_EQ(first[0].height, 3u);
  EXPECT_EQ(first[0].source, "cc");
  EXPECT_NE(first[1].path.find("-2.jpg"), std::string::npos);
  EXPECT_EQ(first[1].width, 0u);
  EXPECT_NE(first[2].path.find("-3.webp"), std::string::npos);
  EXPECT_NE(first[7].path.find("-8.png"), std::string::npos);
  EXPECT_NE(first[8].path.find("-9.png"), std::string::npos);
  EXPECT_EQ(fs::path(first[0].path).parent_path(), root / "data" / "com.zelto.app" / "shots");
  // Another session whose name starts the same gets files of its own.
  const auto other = catalogue.pictures("claude-code", g);
  ASSERT_EQ(other.size(), 9u);
  EXPECT_NE(other[0].path, first[0].path);
  // A second load reuses the files: same paths, nothing rewritten.
  fs::permissions(fs::path(first[0].path), fs::perms::owner_read);
  const auto again = catalogue.pictures("claude-code", f);
  ASSERT_EQ(again.size(), 9u);
  EXPECT_EQ(again[0].path, first[0].path);
  EXPECT_EQ(again[0].width, 2u);
}

TEST_F(Catalogue, PicturesAreTakenWholeLineByLine) {
  const std::string png = image_block("image/png", kPngBase64);
  const auto line = [&](int n) { return claude_images(std::vector<std::string>(n, png)); };
  const struct {
    std::vector<int> lines;  // pictures per line
    std::size_t taken;
  } cases[] = {
      {{7, 3, 1}, 10},  // the line that passes 8 gives all three
      {{8, 1}, 8},      // 8 reached at a line's end: the next is not examined
      {{2, 20, 5}, 22},
      {{1, 1, 1}, 3},
  };
  int session = 0;
  for (const auto& c : cases) {
    std::string text = claude_user("look");
    for (int n : c.lines) text += line(n);
    const fs::path f = claude("lines-" + std::to_string(session++) + ".jsonl", text, 1700000000);
    const auto shots = catalogue.pictures("claude-code", f);
    ASSERT_EQ(shots.size(), c.taken) << f;
    EXPECT_NE(shots.back().path.find("-" + std::to_string(c.taken) + ".png"), std::string::npos);
  }
}

// A transcript larger than one reading reads (a sparse file of 3 GiB, which
// costs no disk) is looked at for pictures only where its reading looks:
// its start and its end, not the GiB between.
TEST_F(Catalogue, PicturesComeOnlyFromWhatTheReadingReads) {
  const std::string png = image_block("image/png", kPngBase64);
  const fs::path f = claude("sparse-pictures.jsonl", claude_user("look") + claude_images({png}), 1700000000);
  const auto put_line = [&](std::uint64_t at, const std::string& text) {
    const int fd = ::open(f.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string line = "\n" + text;
    ASSERT_EQ(::pwrite(fd, line.data(), line.size(), static_cast<off_t>(at)), static_cast<ssize_t>(line.size()));
    ::close(fd);
  };
  constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;
  put_line(kGiB + kGiB / 2, claude_images({png, png}));  // in the middle: never read
  put_line(3 * kGiB, claude_images({png}));               // at the end
  const auto shots = catalogue.pictures("claude-code", f);
  EXPECT_EQ(shots.size(), 2u);
  fs::remove(f);
}

// Bytes this process read so far (read and pread calls of every thread).
std::uint64_t bytes_read_by_process() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

// Loading a transcript's pictures again reads none of it when it did not
// change and only what was appended when it grew: its reading with events
// noted where the pictures are. Measured by the bytes the process reads, on
// a transcript of about 2 MB for each source whose pictures stand in lines.
TEST_F(Catalogue, PicturesAreNotReadAgainFromAnUnchangedOrGrownTranscript) {
  const std::string filler(10000, 'f');
  struct Case {
    std::string source;
    fs::path file;
    std::function<std::string(const std::string& text)> prompt;
    std::function<std::string(int pictures)> pictures;
  };
  const auto codex_line = [](const std::string& payload) {
    return R"({"timestamp":"2025-05-01T10:00:00Z","type":"response_item","payload":)" + payload + "}\n";
  };
  const Case cases[] = {
      {"claude-code", home / ".claude/projects/p/grows.jsonl", [](const std::string& t) { return claude_user(t); },
       [](int n) { return claude_images(std::vector<std::string>(n, image_block("image/png", kPngBase64))); }},
      {"codex", home / ".codex/sessions/2025/05/01/rollout-2025-05-01T10-00-00-grows.jsonl",
       [&](const std::string& t) {
         return codex_line(R"({"type":"message","role":"user","content":[{"type":"input_text","text":")" + t +
                           R"("}]})");
       },
       [&](int n) {
         std::string blocks;
         for (int i = 0; i < n; ++i) {
           blocks += std::string(i ? "," : "") + R"({"type":"input_image","image_url":"data:image/png;base64,)" +
                     kPngBase64 + "\"}";
         }
         return codex_line(R"({"type":"message","role":"user","content":[)" + blocks + "]}");
       }},
  };
  for (const Case& c : cases) {
    std::string text;
    for (int i = 0; i < 100; ++i) text += c.prompt(filler);
    text += c.pictures(2);
    for (int i = 0; i < 100; ++i) text += c.prompt(filler);
    write(c.file, text, 1700000000);
    const std::uint64_t size = text.size();

    const auto first = catalogue.pictures(c.source, c.file);
    ASSERT_EQ(first.size(), 2u) << c.source;
    EXPECT_NE(first[1].path.find("-2.png"), std::string::npos) << c.source;

    std::uint64_t before = bytes_read_by_process();
    const auto again = catalogue.pictures(c.source, c.file);
    EXPECT_LT(bytes_read_by_process() - before, size / 10) << c.source << ": an unchanged transcript read again";
    ASSERT_EQ(again.size(), 2u) << c.source;
    EXPECT_EQ(again[0].path, first[0].path);
    EXPECT_EQ(again[1].path, first[1].path);
    EXPECT_EQ(again[0].width, 2u);

    // A shot file removed since is saved again from its line.
    fs::remove(first[0].path);
    const auto restored = catalogue.pictures(c.source, c.file);
    ASSERT_EQ(restored.size(), 2u) << c.source;
    EXPECT_TRUE(fs::exists(first[0].path)) << c.source;

    {
      std::ofstream out(c.file, std::ios::app | std::ios::binary);
      out << c.pictures(1) << c.prompt("after");
    }
    before = bytes_read_by_process();
    const auto grown = catalogue.pictures(c.source, c.file);
    EXPECT_LT(bytes_read_by_process() - before, size / 10) << c.source << ": a grown transcript read again";
    ASSERT_EQ(grown.size(), 3u) << c.source;
    EXPECT_EQ(grown[0].path, first[0].path);
    EXPECT_NE(grown[2].path.find("-3.png"), std::string::npos) << c.source;
  }
}

TEST_F(Catalogue, PicturesOfAnAntigravitySession) {
  const fs::path folder = home / ".gemini/antigravity/brain/s1";
  const fs::path log = write(folder / ".system_generated/logs/transcript.jsonl",
                             pad(R"({"type":"USER_INPUT","content":"hi"})" "\n"), 1700000000);
  for (int i = 0; i < 12; ++i) {
    write(folder / ("media__" + std::to_string(10 + i) + ".png"), "not a png", 1700000000 + i);
  }
  write(folder / "media__99.PNG", "upper-case ending");
  write(folder / "other.png", "not media");
  const auto shots = catalogue.pictures("antigravity", log);
  ASSERT_EQ(shots.size(), 8u);
  EXPECT_NE(shots[0].path.find("media__21.png"), std::string::npos);
  EXPECT_NE(shots[7].path.find("media__14.png"), std::string::npos);
  EXPECT_EQ(shots[0].ts, 1700000011000);
  EXPECT_EQ(shots[0].source, "ag");
  EXPECT_EQ(shots[0].width, 0u);
  // The copy in the screenshot folder holds the media file's bytes, for the owner only.
  std::ifstream copy(shots[0].path, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), "not a png");
  EXPECT_EQ(fs::status(shots[0].path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  const Reply r = call("session_load", {{"id", "antigravity|" + log.string()}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["images"].size(), 8u);
  EXPECT_EQ((*r)["images"][0]["source"], "ag");
}

// session_load answers the detail as the catalogue keeps it written: the
// same text again while the session is unchanged, with the pictures put in
// when asked for, and each text exactly what writing its value whole gives.
TEST_F(Catalogue, SessionLoadAnswersTheDetailAsWritten) {
  const std::string png = image_block("image/png", kPngBase64);
  const fs::path f = claude("pictured.jsonl", claude_user("look") + claude_images({png, png}), 1700000000);
  InlineExecutor inline_executor;
  Dispatcher d(inline_executor);
  add_session_commands(d, catalogue);
  const std::string id = "claude-code|" + f.string();
  const Answer plain = testing::call_command_answer(d, "session_load", {{"id", id}, {"withImages", false}});
  ASSERT_TRUE(plain) << plain.error();
  ASSERT_TRUE(plain->written());
  const auto session = catalogue.parse("claude-code", f);
  ASSERT_TRUE(session);
  EXPECT_EQ(*plain->written(), testing::whole_dump(session_detail_json(*session)));
  const Answer again = testing::call_command_answer(d, "session_load", {{"id", id}, {"withImages", false}});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->written(), plain->written()) << "an unchanged session is not written again";

  const Answer pictured = testing::call_command_answer(d, "session_load", {{"id", id}});
  ASSERT_TRUE(pictured && pictured->written());
  Json value = pictured->json();
  EXPECT_EQ(*pictured->written(), testing::whole_dump(value));
  ASSERT_EQ(value["images"].size(), 2u);
  EXPECT_EQ(value["images"][1]["path"], catalogue.pictures("claude-code", f)[1].path);
  value["images"] = Json::array();
  EXPECT_EQ(value, plain->json());
  EXPECT_EQ(*plain->written(), testing::whole_dump(session_detail_json(*session))) << "the kept text stays as it was";
}

std::string file_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A transcript that changed gives its own pictures, never those saved from
// what it held before: rewritten in place at the same size, replaced by a
// shorter file, or cut and grown again; in the catalogue that saved the old
// pictures and in a fresh one over the same data folder (another run of the
// program). No old picture file is left to stand for the new one.
TEST_F(Catalogue, PicturesFollowTheTranscriptAsItIsNow) {
  const std::string filler(5000, 'f');
  const auto picture = [](const char* data) { return claude_images({image_block("image/png", data)}); };
  const std::string before = claude_user(filler) + picture(kPngBase64) + claude_user("end");
  const std::string other = *decode_base64(kOtherPngBase64);
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
  };
  const Case cases[] = {
      {"rewritten in place, same size",
       [&](const fs::path& f) {
         const std::string after = claude_user(filler) + picture(kOtherPngBase64) + claude_user("end");
         ASSERT_EQ(after.size(), before.size());
         const int fd = ::open(f.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::pwrite(fd, after.data(), after.size(), 0), static_cast<ssize_t>(after.size()));
         ::close(fd);
       }},
      {"replaced by a shorter file",
       [&](const fs::path& f) {
         const fs::path next = f.string() + ".next";
         write(next, claude_user("short") + picture(kOtherPngBase64));
         fs::rename(next, f);
       }},
      {"cut and grown again",
       [&](const fs::path& f) {
         fs::resize_file(f, claude_user(filler).size());
         append(f, picture(kOtherPngBase64) + claude_user(filler + filler));
       }},
  };
  int n = 0;
  for (const Case& c : cases) {
    for (const bool fresh : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (fresh ? ", a fresh catalogue" : ", the same catalogue"));
      const fs::path f = claude("changed-" + std::to_string(n++) + ".jsonl", before, 1700000000);
      const auto old = catalogue.pictures("claude-code", f);
      ASSERT_EQ(old.size(), 1u);
      ASSERT_EQ(old[0].width, 2u);
      c.change(f);
      ::zelto::Catalogue other_run;
      const auto now = (fresh ? other_run : catalogue).pictures("claude-code", f);
      ASSERT_EQ(now.size(), 1u);
      EXPECT_EQ(now[0].width, 4u);
      EXPECT_EQ(now[0].height, 5u);
      EXPECT_EQ(file_bytes(now[0].path), other);
      EXPECT_TRUE(!fs::exists(old[0].path) || file_bytes(old[0].path) == other) << "the old picture stays";
    }
  }
}

// The lines of a transcript's text that hold pictures, as a reading notes them.
PictureLines noted_lines(const std::string& text) {
  PictureLines out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    auto pictures = noted_line_pictures(TranscriptKind::ClaudeCode, std::string_view(text).substr(at, end - at));
    if (!pictures.empty()) {
      out.pictures += pictures.size();
      out.lines.push_back({at, end - at, std::move(pictures)});
    }
    at = end + 1;
  }
  return out;
}

// Two loads of a transcript that grows may overlap: one from the lines
// noted before it grew, one of it grown. The one that saves a picture (here
// its first, missing, as when it saved it while the other load ran) never
// removes a picture the other handed out.
TEST_F(Catalogue, ALoadKeepsThePicturesAnotherLoadHandedOut) {
  const std::string before = claude_user("look") + claude_images({image_block("image/png", kPngBase64)});
  const fs::path f = claude("grows.jsonl", before, 1700000000);
  const PictureLines noted_before = noted_lines(before);
  ASSERT_EQ(noted_before.pictures, 1u);
  append(f, claude_images({image_block("image/png", kOtherPngBase64)}));
  const auto grown = transcript_pictures(TranscriptKind::ClaudeCode, f);
  ASSERT_EQ(grown.size(), 2u);
  fs::remove(grown[0].path);
  const auto older = noted_pictures(TranscriptKind::ClaudeCode, f, noted_before);
  ASSERT_EQ(older.size(), 1u);
  EXPECT_EQ(older[0].path, grown[0].path);
  for (const Shot& s : grown) EXPECT_TRUE(fs::exists(s.path)) << s.path << " was handed out and is gone";
}

// A picture is saved by what its bytes are, whatever media type the
// transcript gives it.
TEST_F(Catalogue, PicturesAreSavedByWhatTheirBytesAre) {
  const struct {
    const char* media_type;
    std::string data;
    const char* ending;
  } cases[] = {
      {"image/jpeg", kPngBase64, ".png"},
      {"image/webp", kPngBase64, ".png"},
      {"image/png", "/9j/4AAQ", ".jpg"},
      {"image/png", "UklGRgAAAABXRUJQVlA4", ".webp"},
      {"image/jpeg", "AAAAAAAA", ".jpg"},  // bytes of no known kind: as the transcript says
      {"image/gif", "AAAAAAAA", ".png"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.media_type) + " " + c.data);
    const fs::path f = claude("typed-" + std::to_string(n++) + ".jsonl",
                              claude_user("look") + claude_images({image_block(c.media_type, c.data)}), 1700000000);
    const auto shots = catalogue.pictures("claude-code", f);
    ASSERT_EQ(shots.size(), 1u);
    EXPECT_TRUE(shots[0].path.ends_with(c.ending)) << shots[0].path;
    EXPECT_EQ(file_bytes(shots[0].path), *decode_base64(c.data));
    if (c.data == kPngBase64) {
      EXPECT_EQ(shots[0].width, 2u);
    }
  }
}

TEST(PictureExtension, FromMediaType) {
  EXPECT_EQ(picture_extension("image/jpeg"), "jpg");
  EXPECT_EQ(picture_extension("image/jpg"), "jpg");
  EXPECT_EQ(picture_extension("image/webp"), "webp");
  EXPECT_EQ(picture_extension("image/gif"), "png");
  EXPECT_EQ(picture_extension("IMAGE/JPEG"), "png");
}

}  // namespace
}  // namespace zelto
