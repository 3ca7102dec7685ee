/*
 * Exercises project_snapshot, which walks a project folder and returns a JSON reply with its name,
 * an indented tree, a file count, a truncation flag, recently changed files, git state and
 * excerpts of key files. It also covers key_file_excerpt on its own and the project_snapshot
 * command answered through a Dispatcher. Most tests build a folder in a TempDir, take a snapshot
 * through the snapshot helper and compare fields, with lines_of and recent_paths turning the tree
 * text and the recent list into vectors. The expectations pin down the walk: folders before files,
 * skip lists, caps on lines, depth, files, folders and time, and where excerpts are cut.
 */
#include "context/snapshot.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "lib/commands.hpp"
#include "support/test_services.hpp"
#include "temp_dir.hpp"
#include "util/text.hpp"

namespace zelto {
namespace fs = std::filesystem;
namespace {

using test::set_mtime;
using test::TempDir;
using test::write_file;

// Splits on '\n' and keeps empty pieces: "" gives no lines, "a\nb" gives {"a","b"} and "a\n" gives
// {"a",""}, so the exact comparisons below also show that the tree has no trailing newline.
std::vector<std::string> lines_of(const std::string& tree) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= tree.size() && !tree.empty()) {
    std::size_t end = tree.find('\n', start);
    if (end == std::string::npos) end = tree.size();
    out.push_back(tree.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Paths of the reply's recent entries in the order the reply lists them; tests that don't check
// that order sort the result first.
std::vector<std::string> recent_paths(const Json& snap) {
  std::vector<std::string> out;
  for (const auto& r : snap["recent"]) out.push_back(r["path"].get<std::string>());
  return out;
}

// Records a failure with the error text when the snapshot fails, then returns a default Json so
// the test goes on to its own checks.
Json snapshot(const fs::path& p, const SnapshotOptions& o = {}) {
  auto r = project_snapshot(p.string(), o);
  EXPECT_TRUE(r) << r.error();
  return r ? *r : Json();
}

TEST(ProjectSnapshot, MissingFolderFails) {
  TempDir tmp;
  write_file(tmp / "file.txt", "x");
  // An empty path, a path that does not exist and a path to a plain file all get the same
  // sentence.
  for (const std::string& p : {std::string(""), (tmp / "none").string(), (tmp / "file.txt").string()}) {
    auto r = project_snapshot(p);
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error(), "That project folder no longer exists.");
  }
}

TEST(ProjectSnapshot, TreeOrderSkipsAndSecrets) {
  TempDir tmp;
  const fs::path p = tmp / "proj";
  write_file(p / "a.txt", "a");
  write_file(p / "B.md", "b");
  write_file(p / "a.md", "a");
  write_file(p / "src" / "main.cpp", "m");
  write_file(p / "src" / "node_modules" / "dep.js", "d");
  write_file(p / ".github" / "workflows" / "ci.yml", "c");
  // Of the hidden folders only .github is walked; .vscode, .zelto and .hidden take no line, nor do
  // node_modules (at either depth) and Pods.
  write_file(p / ".vscode" / "settings.json", "s");
  write_file(p / ".zelto" / "HANDOFF.md", "h");
  write_file(p / ".hidden" / "x", "x");
  write_file(p / "node_modules" / "x.js", "x");
  write_file(p / "Pods" / "x", "x");
  write_file(p / "pods" / "kept.txt", "k");  // the skip list is case-sensitive
  // Secret-looking files still appear in the tree but are left out of files_total and recent; this
  // matching ignores case (server.KEY, Credentials), unlike the folder skip list.
  for (const char* secret : {".env", ".env.local", ".env.example", "server.KEY", "id_rsa",
                             "cert.pem", "Credentials"})
    write_file(p / secret, "secret");
  // .envrc is not treated as a secret: it is counted and shows up among the recent files.
  write_file(p / ".envrc", "kept");

  const Json s = snapshot(p);
  EXPECT_EQ(s["root"], p.string());
  EXPECT_EQ(s["name"], "proj");
  // Folders come first, then files, each group sorted without regard to case: a.md, a.txt, B.md
  // and cert.pem, Credentials.
  EXPECT_EQ(lines_of(s["tree"]),
            (std::vector<std::string>{".github/", "  workflows/", "    ci.yml", "pods/",
                                      "  kept.txt", "src/", "  main.cpp", ".env", ".env.example",
                                      ".env.local", ".envrc", "a.md", "a.txt", "B.md", "cert.pem",
                                      "Credentials", "id_rsa", "server.KEY"}));
  // Seven: the six plain files plus .envrc; the seven secrets are listed but not counted.
  EXPECT_EQ(s["files_total"], 7);
  EXPECT_EQ(s["truncated"], false);
  std::vector<std::string> recent = recent_paths(s);
  std::sort(recent.begin(), recent.end());
  EXPECT_EQ(recent, (std::vector<std::string>{".envrc", ".github/workflows/ci.yml", "B.md", "a.md",
                                              "a.txt", "pods/kept.txt", "src/main.cpp"}));
  // With no git repository git is null, and none of these names is a key file, so key_files is
  // empty.
  EXPECT_TRUE(s["git"].is_null());
  EXPECT_TRUE(s["key_files"].empty());
  // Key order of the reply.
  std::vector<std::string> keys;
  // Iterating the reply visits its keys in the order they were set, and this fixes that order.
  for (auto it = s.begin(); it != s.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"root", "name", "tree", "files_total", "truncated",
                                            "recent", "git", "key_files"}));
}

TEST(ProjectSnapshot, FortyLinesPerFolderThenTheRestCounted) {
  TempDir tmp;
  const fs::path p = tmp / "proj";
  char name[16];
  // 42 files f00 to f41 at the top, more than the 40 lines one folder may show.
  for (int i = 0; i < 42; ++i) {
    std::snprintf(name, sizeof name, "f%02d.txt", i);
    write_file(p / name, "x");
  }
  write_file(p / "zz" / ".git" / "x", "x");  // entries 43 to 45: listed, passed over…
  write_file(p / "zz" / "inner.txt", "x");
  fs::create_directories(p / ".cache");
  fs::create_directories(p / "node_modules");
  const Json s = snapshot(p);
  const auto lines = lines_of(s["tree"]);
  // Folders first: the skipped ones take no line, "zz/" takes the first.
  ASSERT_EQ(lines.size(), 42u);
  EXPECT_EQ(lines[0], "zz/");
  EXPECT_EQ(lines[1], "  inner.txt");  // counted for zz, not for the project
  // zz/ and 39 files fill the 40 lines, so f39 to f41 get no line; with .cache and node_modules
  // they make the 5 in the last line.
  EXPECT_EQ(lines[40], "f38.txt");
  EXPECT_EQ(lines[41], "… 5 more");  // 45 entries in the listing
  // 43 = the 42 top-level files plus inner.txt; nothing under zz/.git is counted, and files past
  // the line cap still count.
  EXPECT_EQ(s["files_total"], 43);
}

TEST(ProjectSnapshot, LineCapsAndDepthLimits) {
  TempDir tmp;
  const fs::path p = tmp / "proj";
  // A chain 12 folders deep with one file at every level.
  fs::path d = p;
  // Files f0 to f12 at depths 0 to 12 and folders d0 to d11; d12 is appended after the last write
  // and never created.
  for (int depth = 0; depth <= 12; ++depth) {
    write_file(d / ("f" + std::to_string(depth)), "x");
    d /= "d" + std::to_string(depth);
  }
  const Json s = snapshot(p);
  // Tree lines for depths 0 to 3; files recorded for listings at depths 0 to 10.
  EXPECT_EQ(lines_of(s["tree"]),
            (std::vector<std::string>{"d0/", "  d1/", "    d2/", "      d3/", "      f3", "    f2",
                                      "  f1", "f0"}));
  // 11 = f0 to f10; f11 and f12 sit in listings deeper than 10 and are not counted, while f4 to
  // f10 count although they have no tree line.
  EXPECT_EQ(s["files_total"], 11);

  // 260 lines in all.
  TempDir wide;
  // Ten folders of 30 files each: 310 lines if nothing were capped.
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 30; ++j)
      write_file(wide / ("d" + std::to_string(i)) / ("f" + std::to_string(100 + j)), "x");
  const Json w = snapshot(wide.path());
  const auto lines = lines_of(w["tree"]);
  // The 260-line cap applies to the whole tree, not per folder, so d9/ and its files get no line.
  EXPECT_EQ(lines.size(), 260u);
  EXPECT_EQ(lines.back(), "  f110");  // 8 folders of 31 lines, then d8/ and 11 files
  // All 300 files count though only 251 are listed, so the line cap does not stop the walk.
  EXPECT_EQ(w["files_total"], 300);
}

TEST(ProjectSnapshot, FileLimitMarksTruncatedOnlyWhenSomethingFollows) {
  TempDir tmp;
  const fs::path p = tmp / "proj";
  fs::create_directories(p / "a");
  // 8000 files exactly reach the file limit, which alone does not mark the snapshot truncated.
  for (int i = 0; i < 8000; ++i) write_file(p / "a" / std::to_string(i), "");
  Json s = snapshot(p);
  EXPECT_EQ(s["files_total"], 8000);
  EXPECT_EQ(s["truncated"], false);
  // One file beyond the limit: files_total stays 8000 and truncated turns true; a/ is walked
  // before later.txt because folders come first.
  write_file(p / "later.txt", "");
  s = snapshot(p);
  EXPECT_EQ(s["files_total"], 8000);
  EXPECT_EQ(s["truncated"], true);
}

TEST(ProjectSnapshot, FolderLinksAreShownButNeverEntered) {
  TempDir tmp;
  const fs::path p = tmp / "proj";
  write_file(p / "real" / "inside.txt", "x");
  write_file(tmp / "outside" / "secret.txt", "x");
  // Five links back to the project itself; entering any of them would loop.
  for (int i = 0; i < 5; ++i) fs::create_directory_symlink(p, p / ("loop" + std::to_string(i)));
  fs::create_directory_symlink(tmp / "outside", p / "out-link");
  fs::create_symlink(p / "real" / "inside.txt", p / "file-link");
  const Json s = snapshot(p);
  // Folder links are listed with a slash among the folders in name order but nothing is listed
  // under them, so outside/secret.txt is never reached.
  EXPECT_EQ(lines_of(s["tree"]),
            (std::vector<std::string>{"loop0/", "loop1/", "loop2/", "loop3/", "loop4/",
                                      "out-link/", "real/", "  inside.txt", "file-link"}));
  std::vector<std::string> recent = recent_paths(s);
  std::sort(recent.begin(), recent.end());
  // A link to a file is counted and reported as a recent file like any other file.
  EXPECT_EQ(recent, (std::vector<std::string>{"file-link", "real/inside.txt"}));
  EXPECT_EQ(s["truncated"], false);
}

TEST(ProjectSnapshot, WalkIsBoundedInFoldersAndTime) {
  TempDir tmp;
  const fs::path p = tmp / "proj";
  for (int i = 0; i < 6; ++i) write_file(p / ("d" + std::to_string(i)) / "f.txt", "x");

  SnapshotOptions by_folders;
  by_folders.max_folders = 3;  // the project and two of its folders
  Json s = snapshot(p, by_folders);
  EXPECT_EQ(s["truncated"], true);
  // Only two of the six folders' files were reached before the folder limit stopped the walk.
  EXPECT_EQ(s["files_total"], 2);

  SnapshotOptions by_time;
  auto t = SnapshotOptions::Clock::time_point{};
  by_time.clock = [&t] { return t += std::chrono::seconds(1); };  // each look: one second later
  // With every clock read one second later, a 3.5 second budget runs out after a few reads; the
  // expected two files show where the walk stops.
  by_time.time_budget = std::chrono::milliseconds(3500);
  s = snapshot(p, by_time);
  EXPECT_EQ(s["truncated"], true);
  EXPECT_EQ(s["files_total"], 2);

  SnapshotOptions roomy;
  // Default options leave room for all six folders, so nothing is truncated.
  s = snapshot(p, roomy);
  EXPECT_EQ(s["truncated"], false);
  EXPECT_EQ(s["files_total"], 6);
}

TEST(ProjectSnapshot, RecentFilesNewestFirstStableAmongEqualTimes) {
  TempDir tmp;
  const fs::path p = tmp / "proj";
  for (int i = 0; i < 25; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%02d", i);
    write_file(p / name, std::string(static_cast<std::size_t>(i), 'x'));
    // f00 to f09 share 1000 ms; f10 to f24 get 2000 + i × 1000, so f24 is 26000 and f10 is 12000,
    // all newer than the shared time.
    set_mtime(p / name, i < 10 ? 1000 : 2000 + i * 1000LL);
  }
  write_file(p / "old", "o");
  set_mtime(p / "old", -5000);  // before 1970
  const Json s = snapshot(p);
  const auto recent = recent_paths(s);
  // At most 20 recent files: the 15 distinct times from f24 down to f10, then 5 of the 10 tied
  // files; old is too old to make the list.
  ASSERT_EQ(recent.size(), 20u);
  EXPECT_EQ(recent[0], "f24");
  EXPECT_EQ(recent[14], "f10");
  // Five of the ten equal times, in walk order.
  EXPECT_EQ(std::vector<std::string>(recent.begin() + 15, recent.end()),
            (std::vector<std::string>{"f00", "f01", "f02", "f03", "f04"}));
  EXPECT_EQ(s["recent"][0]["mtime"], 26000);
  // size is the byte length: f24 holds 24 bytes.
  EXPECT_EQ(s["recent"][0]["size"], 24);
  // 26 = 25 files plus old; the cap on recent files does not limit the count.
  EXPECT_EQ(s["files_total"], 26);
}

TEST(ProjectSnapshot, OldFilesHaveTimeZero) {
  TempDir tmp;
  write_file(tmp / "old", "o");
  set_mtime(tmp / "old", -5000);
  // A modification time before 1970 is reported as 0 rather than a negative number.
  EXPECT_EQ(snapshot(tmp.path())["recent"][0]["mtime"], 0);
}

TEST(ProjectSnapshot, KeyFileExcerpts) {
  TempDir tmp;
  const fs::path p = tmp / "proj";
  // Leading blank lines are dropped and the text is cut at 3000 characters for README.md.
  write_file(p / "README.md", "\n\n" + std::string(5000, 'r') + "\n");
  write_file(p / "readme.md", "lower-case twin");  // repeats README.md by ASCII case
  write_file(p / "package.json", std::string(2000, 'p'));
  // Trailing blank and space-only lines are trimmed, leaving exactly 1800 characters and so no
  // ellipsis.
  write_file(p / "go.mod", std::string(1800, 'g') + "\n\n\n   \n");
  write_file(p / "Cargo.toml", std::string("\xFF\xFE" "c\0a\0", 6));  // not UTF-8
  write_file(p / "AGENTS.md", "  Agent rules é  ");
  fs::create_symlink("AGENTS.md", p / "CLAUDE.md");  // inside the project: read
  write_file(tmp / "secret.txt", "AWS_SECRET=abc");
  fs::create_symlink(tmp / "secret.txt", p / "GEMINI.md");  // outside: never read
  ASSERT_EQ(::mkfifo((p / "index.html").c_str(), 0600), 0);  // would block a reader
  fs::create_directories(p / "pyproject.toml");               // not a file
  // Far longer than the cut; its excerpt ends with an ellipsis like any other overlong file.
  write_file(p / "composer.json", std::string(200000, '{'));  // read only in part

  const Json s = snapshot(p);
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& k : s["key_files"]) got.emplace_back(k["path"], k["excerpt"]);
  // The expected order (AGENTS.md, CLAUDE.md, README.md, package.json, go.mod, composer.json) is
  // not name order; readme.md, Cargo.toml, GEMINI.md, index.html and pyproject.toml give no entry.
  // README.md keeps 3000 characters, the others 1800.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"AGENTS.md", "Agent rules é"},
      {"CLAUDE.md", "Agent rules é"},
      {"README.md", std::string(3000, 'r') + "…"},
      {"package.json", std::string(1800, 'p') + "…"},
      {"go.mod", std::string(1800, 'g')},
      {"composer.json", std::string(1800, '{') + "…"},
  };
  EXPECT_EQ(got, want);
  std::vector<std::string> keys;
  for (auto it = s["key_files"][0].begin(); it != s["key_files"][0].end(); ++it)
    keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "excerpt"}));
}

TEST(KeyFileExcerpt, CutsByCharactersAndMarksUnreadRest) {
  struct Case {
    std::string name, content;
    bool more;
    std::string want;
  };
  const std::string e3000(3000, 'x');
  // README.md may keep 3000 characters and go.mod 1800; the ellipsis appears when content was cut,
  // or when more says the file goes on past content.
  const Case cases[] = {
      {"README.md", e3000, false, e3000},
      {"README.md", e3000 + "y", false, e3000 + "…"},
      {"README.md", std::string(3001, 'x'), true, e3000 + "…"},
      {"README.md", "short", true, "short…"},  // the file goes on past what was read
      {"go.mod", std::string(1801, 'x'), false, std::string(1800, 'x') + "…"},
      {"go.mod", "  é\u00A0 ", false, "é"},
  };
  // é is two bytes in UTF-8 but one character, and the non-breaking space U+00A0 is trimmed like a
  // space, leaving "é".
  for (const auto& c : cases)
    EXPECT_EQ(key_file_excerpt(c.name, c.content, c.more), c.want) << c.name << " " << c.content.size();
}

TEST(ProjectSnapshot, NameIsTheLastComponent) {
  TempDir tmp;
  fs::create_directories(tmp / "my proj");
  // A trailing slash is ignored and a space inside the name is kept.
  EXPECT_EQ(snapshot((tmp / "my proj").string() + "/")["name"], "my proj");
  // The filesystem root has an empty name; max_folders of 1 keeps the walk to the root folder
  // itself.
  EXPECT_EQ(snapshot(fs::path("/"), [] {
              SnapshotOptions o;
              o.max_folders = 1;
              return o;
            }())["name"],
            "");
}

TEST(ProjectSnapshot, CommandAnswersTheSnapshotOrTheSentence) {
  TempDir tmp;
  write_file(tmp / "README.md", "hello");
  InlineExecutor ex;
  Dispatcher d(ex);
  testing::TestServices services;
  add_portable_commands(d, services.services);
  // Starts as a failure, so a call whose callback never runs fails the assertion below.
  Reply out = fail("not answered");
  // out is read right after call returns, so the test counts on the callback having run by then.
  d.call("project_snapshot", {{"path", tmp.path().string()}}, [&](Answer r) { out = parsed_reply(r); });
  ASSERT_TRUE(out) << out.error();
  // key_files[0] is README.md, whose short content comes back as the excerpt unchanged.
  EXPECT_EQ((*out)["key_files"][0]["excerpt"], "hello");
  d.call("project_snapshot", {{"path", (tmp / "gone").string()}}, [&](Answer r) { out = parsed_reply(r); });
  ASSERT_FALSE(out);
  // The command fails with the same sentence as project_snapshot itself.
  EXPECT_EQ(out.error(), "That project folder no longer exists.");
}

}  // namespace
}  // namespace zelto
