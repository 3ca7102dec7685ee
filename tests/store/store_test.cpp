/*
 * Tests for the app's data folder and the files kept in it. The folder's location follows the XDG
 * rules, and the folder is created private. Named stores load and save, and a JSON pointer lookup
 * reads values from the settings store. Whole-file writes are atomic. Temporaries left by dead
 * writers are swept when the folder is opened. Path checks resolve links before judging a path,
 * and the log starts afresh when it grows large. Each test builds a TempHome first, so data_dir()
 * resolves inside a fresh folder that is removed afterwards.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "store/store.hpp"
#include "support/temp_home.hpp"

namespace zelto {
namespace {

using testing::TempHome;

// Writes in binary mode so bytes such as "\xFF" reach the file unchanged. The stream is a
// temporary, so it is flushed and closed at the end of the statement, before the code under test
// reads the file.
void write_settings(const std::string& text) {
  std::ofstream(data_dir() / "settings.json", std::ios::binary) << text;
}

// Keeps only the permission bits, so 0700 compares without the directory type bits. If stat fails,
// st stays zeroed and the result is 0.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// data_dir() both resolves the folder and creates it: the mode checks run right after the first
// call.
TEST(DataDir, FollowsXdgAndIsPrivate) {
  TempHome home;
  EXPECT_EQ(data_dir(), home.root() / ".local/share/com.zelto.app");
  EXPECT_EQ(mode_of(data_dir()), 0700u);
  EXPECT_EQ(shots_dir(), data_dir() / "shots");
  EXPECT_EQ(mode_of(shots_dir()), 0700u);
  ::setenv("XDG_DATA_HOME", (home.root() / "xdg").c_str(), 1);
  // An absolute XDG_DATA_HOME replaces HOME/.local/share as the base.
  EXPECT_EQ(data_dir(), home.root() / "xdg/com.zelto.app");
  ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
  // A relative XDG_DATA_HOME is not used; the result falls back to the HOME default.
  EXPECT_EQ(data_dir(), home.root() / ".local/share/com.zelto.app");
  ::unsetenv("XDG_DATA_HOME");
}

TEST(Stores, RoundTripAndUnknownNames) {
  TempHome home;
  // A missing store file is a success holding no value, not an error. The outer check and the
  // inner check test these two levels separately.
  auto missing = store_load("settings");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  // The saved text comes back byte for byte, including the two-byte UTF-8 "é".
  ASSERT_TRUE(store_save("packs", "[1, \"\u00e9\"]"));
  EXPECT_EQ(**store_load("packs"), "[1, \"\u00e9\"]");
  // Store files are created readable and writable by the owner only.
  EXPECT_EQ(mode_of(data_dir() / "packs.json"), 0600u);
  // Names must match exactly. Another case, a path that climbs out of the folder, and the empty
  // name are all refused. The error quotes the given name.
  for (const char* name : {"Settings", "activity", "../settings", ""}) {
    EXPECT_EQ(store_load(name).error(), "Unknown store \"" + std::string(name) + "\".");
    EXPECT_EQ(store_save(name, "x").error(), "Unknown store \"" + std::string(name) + "\".");
  }
  // Bytes that are not UTF-8 fail the load with the system's description.
  std::ofstream(data_dir() / "pasted.json", std::ios::binary) << "\xFF";
  EXPECT_FALSE(store_load("pasted"));
}

TEST(StorePointer, Table) {
  TempHome home;
  // Before any settings file exists, every lookup gives no value.
  EXPECT_EQ(store_pointer("/dock"), std::nullopt);  // no file
  const std::string doc = R"({"dock":{"side":"left"},"projects":["/a","/b"],"a/b":1,"m~n":2,"":3,"edgeTab":false})";
  struct Case {
    const char* pointer;
    std::optional<Json> want;
  };
  // Array indexes must be plain decimal: a leading zero, a sign, a space, "-" or a value past 64
  // bits finds nothing. "~1" decodes to "/" and "~0" to "~", while "~2" is invalid. "/" addresses
  // the empty key. A pointer without a leading "/", the empty pointer included, finds nothing.
  const Case cases[] = {
      {"/dock", *parse_json(R"({"side":"left"})")},
      {"/dock/side", Json("left")},
      {"/projects/0", Json("/a")},
      {"/projects/1", Json("/b")},
      {"/projects/2", std::nullopt},
      {"/projects/01", std::nullopt},
      {"/projects/+1", std::nullopt},
      {"/projects/-1", std::nullopt},
      {"/projects/-", std::nullopt},
      {"/projects/+", std::nullopt},
      {"/projects/ 1", std::nullopt},
      {"/projects/18446744073709551616", std::nullopt},
      {"/m~2n", std::nullopt},
      {"/a~1b", Json(1)},
      {"/m~0n", Json(2)},
      {"/", Json(3)},
      {"/edgeTab", Json(false)},
      {"/dock/side/x", std::nullopt},
      {"dock", std::nullopt},
      {"", std::nullopt},
      {"/watch", std::nullopt},
  };
  write_settings(doc);
  for (const auto& c : cases) EXPECT_EQ(store_pointer(c.pointer), c.want) << c.pointer;
  // Empty text, cut-off JSON, trailing text after a value, and bytes that are not UTF-8 all read
  // as no value, never as an error.
  for (const char* bad : {"", "[1,", "{\"dock\":1} trailing", "\xFF{}"}) {
    write_settings(bad);
    EXPECT_EQ(store_pointer("/dock"), std::nullopt) << bad;
  }
}

TEST(WriteAtomic, ReplacesWholeAndLeavesNoTemporaryFile) {
  TempHome home;
  const fs::path target = home.root() / "notes";  // no extension
  ASSERT_TRUE(write_atomic(target, "one"));
  ASSERT_TRUE(write_atomic(target, "two"));
  std::ifstream in(target);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, "two");
  // Counting every entry of the folder proves that no temporary sibling outlived the two writes.
  int entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(home.root())) ++entries;
  EXPECT_EQ(entries, 1);
  // A failure is reported as the system's text, and the target stays.
  EXPECT_FALSE(write_atomic(home.root() / "missing-dir" / "x.json", "x"));
  // The message is the system's text for ENOENT, because the parent folder does not exist.
  EXPECT_EQ(write_atomic(home.root() / "missing-dir" / "x.json", "x").error(),
            "No such file or directory");
}

TEST(WriteAtomic, DoesNotWriteThroughAPlantedTemporaryLink) {
  TempHome home;
  const fs::path victim = home.root() / "victim";
  std::ofstream(victim) << "keep";
  // Whatever name a writer might pick, a link planted beside the target is
  // never followed: the temporary file is created fresh.
  fs::create_symlink(victim, home.root() / "settings.tmp");
  ASSERT_TRUE(write_atomic(home.root() / "settings.json", "new"));
  std::ifstream in(victim);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The planted link's target still holds its old text, so nothing was written through the link.
  EXPECT_EQ(text, "keep");
}

TEST(WriteAtomic, AnyValidNameCanBeWritten) {
  TempHome home;
  // The temporary sibling's name must stay within the 255-byte limit too.
  for (std::size_t len : {1u, 200u, 250u, 255u}) {
    // The 255-byte case is the longest name allowed, so any temporary name derived from it has to
    // fit as well.
    const std::string name(len, 'n');
    ASSERT_TRUE(write_atomic(home.root() / name, "x")) << len;
    EXPECT_TRUE(fs::exists(home.root() / name)) << len;
  }
  // 256 bytes is one past the limit, and the error carries the system's ENAMETOOLONG text.
  EXPECT_EQ(write_atomic(home.root() / std::string(256, 'n'), "x").error(), "File name too long");
}

// The id of a process that has ended and been reaped.
pid_t ended_pid() {
  // The child leaves through _exit, so it runs none of the test's exit handlers or destructors.
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

// Opening the folder sweeps ".zelto-<pid>-<n>.tmp" files whose pid has ended, in the folder and in
// shots. It keeps files of live writers and other names, and it does not descend through a linked
// folder.
TEST(DataDir, RemovesTheTemporariesOfKilledWritersWhenOpened) {
  TempHome home;
  const fs::path dir = home.root() / ".local/share/com.zelto.app";
  fs::create_directories(dir / "shots");
  fs::create_directories(home.root() / "elsewhere");
  fs::create_directory_symlink(home.root() / "elsewhere", dir / "linked");
  const std::string dead = std::to_string(ended_pid());
  // The test's parent process is running while the test runs, so its id counts as a live writer.
  const std::string alive = std::to_string(::getppid());  // still running
  const std::vector<fs::path> stale = {dir / (".zelto-" + dead + "-0.tmp"),
                                       dir / "shots" / (".zelto-" + dead + "-17.tmp")};
  const std::vector<fs::path> kept = {
      dir / (".zelto-" + alive + "-3.tmp"),             // its writer may be writing now
      dir / "settings.json",                            // not ours
      dir / ".zelto-x-1.tmp",                           // not our naming
      home.root() / "elsewhere" / (".zelto-" + dead + "-1.tmp"),  // behind a link
  };
  for (const auto& p : stale) std::ofstream(p) << "partial";
  for (const auto& p : kept) std::ofstream(p) << "x";
  // This call is what triggers the sweep; the exists checks below observe its result.
  EXPECT_EQ(data_dir(), dir);
  for (const auto& p : stale) EXPECT_FALSE(fs::exists(p)) << p;
  for (const auto& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
}

TEST(Stores, ANamedPipeInPlaceOfTheSettingsIsRefusedWithoutWaiting) {
  TempHome home;
  const fs::path settings = data_dir() / "settings.json";
  ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0);
  // Nobody ever writes into the pipe: a plain open would wait for ever.
  auto loaded = store_load("settings");
  ASSERT_FALSE(loaded);
  // The FIFO is rejected by its file type, before any read that could block.
  EXPECT_EQ(loaded.error(), "Not a regular file");
  // The pointer lookup meets the same FIFO and gives no value instead of hanging.
  EXPECT_EQ(store_pointer("/dock"), std::nullopt);
}

TEST(Stores, AnUnknownNameIsEchoedCut) {
  TempHome home;
  // The name is 16 << 20 = 16,777,216 bytes. The error must cut it to well under 200 bytes while
  // still beginning with its first characters.
  const std::string huge(16u << 20, 's');
  auto loaded = store_load(huge);
  ASSERT_FALSE(loaded);
  EXPECT_LT(loaded.error().size(), 200u);
  EXPECT_EQ(loaded.error().rfind("Unknown store \"sss", 0), 0u) << loaded.error().substr(0, 40);
}

// inside_app_data resolves ".." and links before comparing. Only an existing path inside the data
// folder, or the folder itself, passes. checked_shot_path additionally requires an absolute path
// in the screenshot folder whose file starts with the PNG signature, and it returns the resolved
// path.
TEST(InsideAppData, ResolvesBeforeComparing) {
  TempHome home;
  const fs::path shot = shots_dir() / "a.png";
  // The eight-byte PNG signature, followed by further bytes, makes a file pass the content check.
  std::ofstream(shot, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8) << "rest";
  std::ofstream(home.root() / "outside.png", std::ios::binary)
      << std::string("\x89PNG\r\n\x1a\n", 8);
  std::ofstream(shots_dir() / "fake.png") << "not a png";
  fs::create_symlink(home.root() / "outside.png", shots_dir() / "link.png");

  EXPECT_TRUE(inside_app_data(shot));
  EXPECT_TRUE(inside_app_data(shots_dir() / ".." / "shots" / "a.png"));
  EXPECT_TRUE(inside_app_data(data_dir()));  // the folder itself counts as inside
  EXPECT_TRUE(inside_app_data(shots_dir() / ".."));
  fs::create_directory_symlink(data_dir(), home.root() / "data-link");
  EXPECT_TRUE(inside_app_data(home.root() / "data-link"));
  // The sibling's name shares the data folder's whole name as a string prefix. Rejecting it shows
  // the comparison goes by path components.
  fs::create_directories(data_dir().string() + "-sibling");
  EXPECT_FALSE(inside_app_data(data_dir().string() + "-sibling"));
  EXPECT_FALSE(inside_app_data(data_dir() / ".."));
  EXPECT_FALSE(inside_app_data(home.root() / "outside.png"));
  // The link sits in the shots folder, but it resolves to a file outside, so it is judged outside.
  EXPECT_FALSE(inside_app_data(shots_dir() / "link.png"));
  // A missing file cannot be resolved, so it is never inside.
  EXPECT_FALSE(inside_app_data(shots_dir() / "missing.png"));

  EXPECT_EQ(checked_shot_path(shot), fs::canonical(shot));
  EXPECT_EQ(checked_shot_path(shots_dir() / "fake.png"), std::nullopt);
  EXPECT_EQ(checked_shot_path(shots_dir() / "link.png"), std::nullopt);
  EXPECT_EQ(checked_shot_path(home.root() / "outside.png"), std::nullopt);
  EXPECT_EQ(checked_shot_path("relative.png"), std::nullopt);
  // A file of the data folder that is not in the screenshot folder.
  std::ofstream(data_dir() / "x.png", std::ios::binary) << std::string("\x89PNG\r\n\x1a\n", 8);
  EXPECT_EQ(checked_shot_path(data_dir() / "x.png"), std::nullopt);
}

TEST(Log, AppendsLinesAndStartsAfreshWhenLarge) {
  TempHome home;
  log_line("first");
  log_line("second");
  const fs::path log = data_dir() / "zelto.log";
  std::ifstream in(log);
  std::string line;
  std::getline(in, line);
  ASSERT_GE(line.size(), 20u);
  // The first 19 characters are a timestamp whose fifth character is '-'. The message follows
  // after one space.
  EXPECT_EQ(line.substr(19), " first");
  EXPECT_EQ(line[4], '-');
  EXPECT_EQ(mode_of(log), 0600u);
  // Padding the log past 200,000 bytes makes the next log_line start a fresh file holding only the
  // new line.
  std::ofstream(log, std::ios::app) << std::string(200001, 'x');
  log_line("after");
  EXPECT_LT(fs::file_size(log), 100u);
}

}  // namespace
}  // namespace zelto
