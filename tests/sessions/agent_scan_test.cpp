/*
 * Checks how chat files are found for each source, and how the catalogue lists and opens them, in
 * a temporary home and config folder. The scan goes through the sources in a fixed order and gives
 * each source's files newest first. newest_files orders, deduplicates and caps a list of
 * candidates, and scan_custom_folder walks a user's folder within a depth. That walk follows only
 * links whose target stays inside the folder, and it reports what it left out. The catalogue tests
 * build one file per source and check summaries, ids and loads. They also check that a file which
 * leaves its folder after the listing is refused everywhere, and that file names which are not
 * UTF-8 still round-trip through ids.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <optional>

#include "command_call.hpp"
#include "home_fixture.hpp"
#include "sessions/agent_scan.hpp"
#include "sessions/catalogue.hpp"
#include "sessions/search.hpp"
#include "sessions/sources_info.hpp"
#include "util/text.hpp"

namespace zelto {
namespace {

using testing::TempHome;

// Builds on TempHome, which supplies root, home, write, settings and catalogue. config() is a
// folder under root, and roots() passes home and config to the scan.
class AgentScan : public TempHome {
 protected:
  fs::path config() const { return root / "config"; }
  ScanRoots roots() const { return {home, config()}; }
  // A chat file of `size` bytes modified at `mtime` seconds.
  fs::path chat(const fs::path& p, std::size_t size = 200, std::int64_t mtime = 1700000000) {
    return write(p, std::string(size, 'x'), mtime);
  }
  // Returns "source relative-path" lines in the order the scan produced them, so order assertions
  // compare the output order directly.
  std::vector<std::string> listed(const std::set<std::string>& disabled = {}) {
    const std::vector<ScanEntry> out = catalogue.scan(roots(), disabled);
    std::vector<std::string> names;
    for (const auto& e : out) names.push_back(e.source + " " + fs::relative(e.path, root).string());
    return names;
  }
};

TEST_F(AgentScan, EachSourceInItsPlaceAndOrder) {
  chat(home / ".gemini/tmp/p1/chats/a.json", 200, 1700000001);
  chat(home / ".gemini/tmp/p2/chats/b.json", 200, 1700000002);
  chat(home / ".gemini/tmp/p2/chats/notes.txt");
  chat(home / ".gemini/tmp/p2/a.json");
  chat(home / ".qwen/tmp/p/chats/q.json");
  chat(config() / "Code/User/workspaceStorage/h1/chatSessions/s.json");
  chat(config() / "Code - Insiders/User/globalStorage/emptyWindowChatSessions/e.jsonl", 200, 1700000005);
  chat(config() / "Cursor/User/workspaceStorage/h1/chatSessions/not-copilot.json");
  chat(config() / "Windsurf/User/globalStorage/saoudrizwan.claude-dev/tasks/t1/api_conversation_history.json");
  // When a task holds both files, only the conversation history is listed. Each task appears once.
  chat(config() / "Windsurf/User/globalStorage/saoudrizwan.claude-dev/tasks/t1/ui_messages.json");
  // A task without its conversation file is listed by the messages shown.
  chat(config() / "Windsurf/User/globalStorage/saoudrizwan.claude-dev/tasks/t0/ui_messages.json", 200, 1600000000);
  chat(config() / "Code/User/globalStorage/rooveterinaryinc.roo-cline/tasks/t2/api_conversation_history.json");
  chat(config() / "Kiro/User/globalStorage/kilocode.kilo-code/tasks/t3/api_conversation_history.json");
  // An empty task folder produces nothing.
  fs::create_directories(config() / "Code/User/globalStorage/kilocode.kilo-code/tasks/empty");
  chat(home / ".continue/sessions/c.json");
  // sessions.json is not listed, while c.json beside it is.
  chat(home / ".continue/sessions/sessions.json");
  chat(root / "proj/.aider.chat.history.md");
  chat(root / "mine/talk.md");
  // Projects name the folders searched for the history file, and a non-string entry such as 5 is
  // ignored. customSources names the user's folders.
  settings(R"({"projects":[")" + (root / "proj").string() + R"(", 5],"customSources":[{"path":")" +
           (root / "mine").string() + R"("}]})");
  const std::vector<std::string> expected = {
      "gemini-cli home/.gemini/tmp/p2/chats/b.json",
      "gemini-cli home/.gemini/tmp/p1/chats/a.json",
      "qwen-code home/.qwen/tmp/p/chats/q.json",
      "copilot config/Code - Insiders/User/globalStorage/emptyWindowChatSessions/e.jsonl",
      "copilot config/Code/User/workspaceStorage/h1/chatSessions/s.json",
      "cline config/Windsurf/User/globalStorage/saoudrizwan.claude-dev/tasks/t1/api_conversation_history.json",
      "cline config/Windsurf/User/globalStorage/saoudrizwan.claude-dev/tasks/t0/ui_messages.json",
      "roo-code config/Code/User/globalStorage/rooveterinaryinc.roo-cline/tasks/t2/api_conversation_history.json",
      "kilo-code config/Kiro/User/globalStorage/kilocode.kilo-code/tasks/t3/api_conversation_history.json",
      "continue home/.continue/sessions/c.json",
      "aider proj/.aider.chat.history.md",
      "custom mine/talk.md",
  };
  EXPECT_EQ(listed(), expected);
  // A source that the settings switch off is not looked at.
  const auto without = listed({"copilot", "custom"});
  // Switching off the two ids removes three entries: two of one source and one custom.
  EXPECT_EQ(without.size(), expected.size() - 3);
  for (const auto& line : without) {
    EXPECT_NE(line.rfind("copilot", 0), 0u) << line;
    EXPECT_NE(line.rfind("custom", 0), 0u) << line;
  }
}

// Only regular files are listed. The folder named folder.json, the pipe and the self-referring
// loop.json are skipped. alias.json, a file link, is listed under its own name, and the project
// reached through a folder link is read.
TEST_F(AgentScan, RegularFilesOnlyAndFolderLinksOnce) {
  const fs::path chats = home / ".gemini/tmp/p/chats";
  fs::create_directories(chats / "folder.json");
  ASSERT_EQ(::mkfifo((chats / "pipe.json").c_str(), 0600), 0);
  const fs::path elsewhere = root / "elsewhere";
  chat(elsewhere / "chats/linked.json");
  fs::create_directory_symlink(elsewhere, home / ".gemini/tmp/link");
  fs::create_symlink(chats / "loop.json", chats / "loop.json");
  chat(chats / "real.json");
  fs::create_symlink(chats / "real.json", chats / "alias.json");
  std::vector<std::string> names;
  for (const auto& p : gemini_chat_files(home / ".gemini/tmp")) names.push_back(p.filename().string());
  std::sort(names.begin(), names.end());
  // The linked project folder is read; a loop back to tmp adds nothing.
  EXPECT_EQ(names, (std::vector<std::string>{"alias.json", "linked.json", "real.json"}));
  // A link back to tmp and a second link to p still give three files, so each real folder is
  // walked once.
  fs::create_directory_symlink(home / ".gemini/tmp", home / ".gemini/tmp/loop");
  fs::create_directory_symlink(home / ".gemini/tmp/p", home / ".gemini/tmp/p-again");
  EXPECT_EQ(gemini_chat_files(home / ".gemini/tmp").size(), 3u);
}

// newest_files drops files below a minimum size: small.json at 120 bytes is left out although it
// is newest, and just.json at 121 bytes is kept. The rest are sorted newest first, a repeated path
// counts once, and at most 40 are kept. 43 distinct files remain, so f2, f1 and f0 fall off the
// end.
TEST_F(AgentScan, NewestFiles) {
  std::vector<fs::path> paths;
  for (int i = 0; i < 42; ++i) paths.push_back(chat(root / ("f" + std::to_string(i) + ".json"), 200, 1700000000 + i));
  paths.push_back(chat(root / "small.json", 120, 1800000000));
  paths.push_back(chat(root / "just.json", 121, 1700000000 + 20));
  paths.push_back(paths.back());
  const auto kept = newest_files("x", paths);
  ASSERT_EQ(kept.size(), 40u);
  EXPECT_EQ(kept[0].path.filename(), "f41.json");
  // Equal times keep their order, and the doubled path is listed once.
  EXPECT_EQ(kept[21].path.filename(), "f20.json");
  EXPECT_EQ(kept[22].path.filename(), "just.json");
  EXPECT_EQ(kept[23].path.filename(), "f19.json");
  EXPECT_EQ(kept[39].path.filename(), "f3.json");
  EXPECT_EQ(kept[0].source, "x");
}

// With depth 3, a/b/c/deep.log is found but a/b/c/d is not. .git and Node_Modules are skipped, the
// latter whatever its case. Extensions are matched without regard to case, and the png is ignored.
// 29,999,999 bytes is read, while 30,000,000 is left out and named.
TEST_F(AgentScan, CustomFolder) {
  const fs::path f = root / "mine";
  chat(f / "NOTES.TXT");
  chat(f / "a/b/c/deep.log");
  chat(f / "a/b/c/d/too-deep.md");
  chat(f / ".git/x.md");
  chat(f / "Node_Modules/x.md");
  chat(f / "image.png");
  chat(f / "data.JSONL");
  write(f / "big.json", "");
  ASSERT_EQ(::truncate((f / "big.json").c_str(), 30'000'000), 0);
  write(f / "fits.json", "");
  ASSERT_EQ(::truncate((f / "fits.json").c_str(), 29'999'999), 0);
  // Linked folders inside the folder are entered once each: links back to
  // the folder or its parents add nothing.
  chat(f / ".kept/talk.md");
  fs::create_directory_symlink(f / ".kept", f / "linked");
  // 28 links to "." and one to f from deeper down: none adds a file twice or loops, and none
  // counts as leading out.
  for (int i = 0; i < 28; ++i) fs::create_directory_symlink(".", f / ("self" + std::to_string(i)));
  fs::create_directory_symlink(f, f / "a/b/up");
  const CustomFolderScan scan = scan_custom_folder(f, 3);
  std::vector<std::string> names;
  for (const auto& p : scan.files) names.push_back(p.lexically_relative(f).string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"NOTES.TXT", "a/b/c/deep.log", "data.JSONL", "fits.json",
                                             "linked/talk.md"}));
  // The file over the bound is named in what the scan left out.
  EXPECT_EQ(scan.links_out, 0u);
  // left_out gives the note text, naming the path relative to f and the size bound.
  EXPECT_EQ(scan.left_out(f), "big.json not read: 30 MB or more");
}

// A link is followed only when its target stays inside the chosen folder;
// those that lead out are counted, and loops of links stay harmless.
TEST_F(AgentScan, CustomFolderLinksLeadingOut) {
  const fs::path f = root / "mine";
  // Targets outside the chosen folder. A link to them must never make them listed.
  chat(root / "secret/credentials", 300);
  chat(root / "secret/notes.md", 300);
  chat(f / "sub/real.md");
  struct Case {
    const char* name;
    std::function<void()> make;
    std::vector<std::string> listed;
    std::size_t links_out;
  };
  // Each case starts from a folder holding only sub/real.md, adds some links, and states the
  // expected files and how many links lead out.
  const Case cases[] = {
      {"a file link out of the folder",
       [&] { fs::create_symlink("../secret/credentials", f / "chat.txt"); }, {"sub/real.md"}, 1},
      {"a folder link to the root of the machine", [&] { fs::create_directory_symlink("/", f / "root"); },
       {"sub/real.md"}, 1},
      {"a folder link out, by its absolute path",
       [&] { fs::create_directory_symlink(root / "secret", f / "sub/secret"); }, {"sub/real.md"}, 1},
      {"a link inside that leads out through another link",
       [&] {
         // parent is itself a folder link out and is counted. hop.md stays inside by name but
         // resolves through parent to a file outside, so it is counted too, for 2.
         fs::create_directory_symlink("..", f / "parent");
         fs::create_symlink("parent/secret/notes.md", f / "hop.md");
       },
       {"sub/real.md"}, 2},
      {"links that stay inside are followed",
       [&] {
         // A relative link, an absolute link and a folder loop that all stay inside are followed.
         // real.md is still listed once, and alias.md and absolute.md are listed under their own
         // names.
         fs::create_symlink("sub/real.md", f / "alias.md");
         fs::create_symlink((f / "sub/real.md").string(), f / "absolute.md");
         fs::create_directory_symlink("../sub", f / "sub/loop");
       },
       {"alias.md", "absolute.md", "sub/real.md"}, 0},
      {"loops of links lead nowhere",
       [&] {
         // Links that resolve only to each other have no target, so they are neither listed nor
         // counted as leading out.
         fs::create_symlink("self.md", f / "self.md");
         fs::create_symlink("b.md", f / "a.md");
         fs::create_symlink("a.md", f / "b.md");
       },
       {"sub/real.md"}, 0},
      {"a link to a file of another kind is not counted",
       [&] { fs::create_symlink("../secret/credentials", f / "picture.png"); }, {"sub/real.md"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Before each case, everything the previous one made is removed except sub/real.md. fs::remove
    // deletes a link itself, not its target.
    std::vector<fs::path> made;
    for (const auto& e : fs::directory_iterator(f)) {
      if (e.path().filename() != "sub") made.push_back(e.path());
    }
    for (const auto& e : fs::directory_iterator(f / "sub")) {
      if (e.path().filename() != "real.md") made.push_back(e.path());
    }
    for (const auto& p : made) fs::remove(p);
    c.make();
    const CustomFolderScan scan = scan_custom_folder(f, 3);
    std::vector<std::string> names;
    for (const auto& p : scan.files) names.push_back(p.lexically_relative(f).string());
    std::sort(names.begin(), names.end());
    std::vector<std::string> want = c.listed;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want);
    EXPECT_EQ(scan.links_out, c.links_out);
    // The note is absent for 0, singular for 1, and a count with the plural otherwise.
    const std::optional<std::string> said =
        c.links_out == 0 ? std::nullopt
        : c.links_out == 1 ? std::optional<std::string>("1 link that leads out of the folder skipped")
                           : std::optional<std::string>(std::to_string(c.links_out) + " links that lead out of the folder skipped");
    EXPECT_EQ(scan.left_out(f), said);
  }
  // The chosen folder may itself be a link: what lies inside its target is
  // inside.
  fs::create_directory_symlink(f, root / "chosen");
  const CustomFolderScan through = scan_custom_folder(root / "chosen", 3);
  EXPECT_EQ(through.links_out, 0u);
  EXPECT_EQ(through.files.size(), 1u);
}

// Both lists are merged, sorted and deduplicated after "/b//p" is normalised to "/b/p".
TEST(AiderFolders, SortedOnce) {
  const auto folders = aider_folders({"/b/p", "/a", "/b/p"}, {"/a", "/a/z", "/b//p"});
  EXPECT_EQ(folders, (std::vector<fs::path>{"/a", "/a/z", "/b/p"}));
}

// extension_folder maps a source id to its extension's folder name, and gives an empty name for
// sources that have none. The first case is checked by length only.
TEST(ExtensionFolders, OnePerClineSource) {
  EXPECT_EQ(extension_folder("cline").size(), 22u);
  EXPECT_EQ(extension_folder("roo-code"), "rooveterinaryinc.roo-cline");
  EXPECT_EQ(extension_folder("kilo-code"), "kilocode.kilo-code");
  EXPECT_EQ(extension_folder("copilot"), "");
}

}  // namespace
}  // namespace zelto

namespace zelto {
namespace {

class AgentCatalogue : public testing::TempHome {};

// One file per source, with mtimes falling from …9 to …3 so the first source listed is the newest.
// The 150 spaces of padding keep every file above the size newest_files drops.
TEST_F(AgentCatalogue, EverySourceIsListedAndLoads) {
  const std::string pad(150, ' ');
  const fs::path config = root / "config";
  write(home / ".gemini/tmp/p/chats/g.json",
        R"({"messages":[{"type":"user","content":"gemini prompt"}]})" + pad, 1700000009);
  write(home / ".qwen/tmp/p/chats/q.json", R"({"messages":[{"type":"user","content":"qwen prompt"}]})" + pad,
        1700000008);
  write(config / "Code/User/workspaceStorage/h/chatSessions/c.jsonl",
        R"({"kind":0,"v":{"requests":[{"message":{"text":"copilot prompt"}}]}})" + pad, 1700000007);
  // The same task layout sits under three editor folders, each in the extension folder of its own
  // id.
  for (const auto& [id, product] : {std::pair<std::string, std::string>{"cline", "Code"}, {"roo-code", "Cursor"},
                                    {"kilo-code", "Trae"}}) {
    write(config / product / "User/globalStorage" / std::string(extension_folder(id)) /
              "tasks/1/api_conversation_history.json",
          R"([{"role":"user","content":"<task>)" + id + R"( prompt</task>"}])" + pad, 1700000006);
  }
  write(home / ".continue/sessions/s.json",
        R"({"title":"Continue title","history":[{"message":{"role":"user","content":"continue prompt"}}]})" + pad,
        1700000005);
  write(root / "proj/.aider.chat.history.md", "# aider chat started at 2024-01-01 10:00:00\n#### aider prompt\n" + pad,
        1700000004);
  write(root / "mine/chat-with-bot.md", "User: custom prompt\nAssistant: ok\n" + pad, 1700000003);
  settings(R"({"projects":[")" + (root / "proj").string() + R"("],"customSources":[{"path":")" +
           (root / "mine").string() + R"(","name":"Mine"}]})");

  const auto summaries = catalogue.list_summaries();
  std::map<std::string, SessionSummary> by_source;
  for (const auto& s : summaries) by_source[s.source] = s;
  const std::map<std::string, std::string> prompts = {
      {"gemini-cli", "gemini prompt"}, {"qwen-code", "qwen prompt"},   {"copilot", "copilot prompt"},
      {"cline", "cline prompt"},       {"roo-code", "roo-code prompt"}, {"kilo-code", "kilo-code prompt"},
      {"continue", "continue prompt"}, {"aider", "aider prompt"},      {"custom", "custom prompt"}};
  // Exactly one summary per source, so no source was missed or listed twice.
  ASSERT_EQ(by_source.size(), prompts.size());
  for (const auto& [source, prompt] : prompts) {
    const SessionSummary& s = by_source.at(source);
    EXPECT_EQ(s.first_prompt, prompt) << source;
    EXPECT_EQ(s.user_turns, 1u) << source;
    // An id is the source, a bar, then the path, and load takes that id back to the same file.
    EXPECT_EQ(s.id, source + "|" + s.path) << source;
    auto detail = catalogue.load(s.id, false);
    ASSERT_TRUE(detail) << source << ": " << detail.error();
    EXPECT_EQ(testing::loaded_json(detail)["events"][0]["text"], prompt) << source;
  }
  EXPECT_EQ(by_source.at("continue").title, "Continue title");
  // A custom title comes from the file name without its extension, hyphens read as spaces:
  // "chat-with-bot.md" gives "chat with bot".
  EXPECT_EQ(by_source.at("custom").title, "chat with bot");
  EXPECT_EQ(by_source.at("custom").source_label, "Mine");
  // The history file's session takes its project folder as its working folder.
  EXPECT_EQ(by_source.at("aider").cwd, (root / "proj").string());
  EXPECT_EQ(by_source.at("gemini-cli").context_window, 1048576u);
  // Newest first.
  EXPECT_EQ(summaries.front().source, "gemini-cli");
}


// What the user's folder leaves out is said in its listing: on each session
// it lists, and in the page's list of sources. A link out of the folder is
// never read, so nothing it leads to becomes a session.
TEST_F(AgentCatalogue, YourFoldersSayWhatTheirListingLeftOut) {
  const std::string pad(150, ' ');
  write(root / "secret/credentials", "User: sk-live-0123456789abcdef\nAssistant: ok\n" + pad, 1700000002);
  write(root / "mine/talk.md", "User: custom prompt\nAssistant: ok\n" + pad, 1700000001);
  // Two links that lead out, one to a file and one to the machine's root, plus a 30 MB file: all
  // three must show up in the note.
  fs::create_symlink("../secret/credentials", root / "mine/chat.txt");
  fs::create_directory_symlink("/", root / "mine/root");
  write(root / "mine/deep/export.json", "");
  ASSERT_EQ(::truncate((root / "mine/deep/export.json").c_str(), 30'000'000), 0);
  settings(R"({"customSources":[{"path":")" + (root / "mine").string() + R"(","name":"Mine"}]})");

  const auto summaries = catalogue.list_summaries();
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].first_prompt, "custom prompt");
  // The note starts with "incomplete: " and joins the link count and the oversized file with "; ".
  EXPECT_EQ(summaries[0].listing,
            "incomplete: 2 links that lead out of the folder skipped; deep/export.json not read: 30 MB or more");
  // The custom row is last, and its note names the folder, "Mine", before the same parts.
  const auto rows = sources_info(ScanRoots{home, root / "config"}, *current_settings(), "");
  ASSERT_EQ(rows.back().id, "custom");
  EXPECT_EQ(rows.back().listing,
            "incomplete: Mine: 2 links that lead out of the folder skipped; deep/export.json not read: 30 MB or more");
  // The JSON form of the rows carries the same note text.
  EXPECT_EQ(sources_info_json(rows).back()["listing"], *rows.back().listing);

  // Nothing left out: no note anywhere.
  fs::remove(root / "mine/chat.txt");
  fs::remove(root / "mine/root");
  fs::remove(root / "mine/deep/export.json");
  const auto clean = catalogue.list_summaries();
  ASSERT_EQ(clean.size(), 1u);
  EXPECT_EQ(clean[0].listing, std::nullopt);
  EXPECT_EQ(sources_info(ScanRoots{home, root / "config"}, *current_settings(), "").back().listing, std::nullopt);
}

// Chosen folders nested in each other, in either order: a chat inside both
// is listed once, under one id.
TEST_F(AgentCatalogue, NestedFoldersListAChatOnce) {
  write(root / "A/plan.md", "User: outline the release\nAssistant: ok\n" + std::string(150, ' '), 1700000001);
  write(root / "A/sub/talk.md", "User: fix the login\nAssistant: done\n" + std::string(150, ' '), 1700000002);
  const std::string a = (root / "A").string();
  const std::string sub = (root / "A/sub").string();
  std::string names = "One";  // a settings file of another size each time
  // The chosen folders come in both orders. talk.md lies in A and in A/sub, but its id has the
  // same string whichever folder lists it, so it appears once.
  for (const auto& [first, second] : {std::pair{a, sub}, std::pair{sub, a}}) {
    names += "+";
    settings(R"({"customSources":[{"path":")" + first + R"(","name":")" + names + R"("},{"path":")" + second +
             R"(","name":"Two"}]})");
    // A new catalogue on each pass, so no listing from the previous order is reused.
    Catalogue fresh;
    std::vector<std::string> ids;
    for (const auto& s : fresh.list_summaries()) ids.push_back(s.id);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"custom|" + a + "/plan.md", "custom|" + sub + "/talk.md"})) << first;
  }
}

// The scan's rule on links holds whenever a file of the user's folder is
// opened, not only when it is listed: a listed file replaced by a link out of
// the folder, or a folder on its path replaced so, is refused by the load
// (with or without pictures, in the catalogue and as the page's command), by
// search, and by the readings the sessions watcher and the list make. Its
// words never come back.
TEST_F(AgentCatalogue, AFileThatLeavesItsFolderAfterTheListingIsNotRead) {
  const std::string pad(150, ' ');
  const fs::path mine = root / "mine";
  write(mine / "talk.md", "User: inside prompt\nAssistant: ok\n" + pad, 1700000003);
  write(mine / "sub/deep.md", "User: deeper prompt\nAssistant: ok\n" + pad, 1700000002);
  write(mine / "kept.md", "User: kept prompt\nAssistant: ok\n" + pad, 1700000001);
  write(root / "outside/secret.md", "User: outside quokkasecret words\nAssistant: ok\n" + pad, 1700000004);
  write(root / "outside/deep.md", "User: outside quokkasecret folder\nAssistant: ok\n" + pad, 1700000004);
  settings(R"({"customSources":[{"path":")" + mine.string() + R"(","name":"Mine"}]})");

  // Three files before the swap. This listing is passed to search and load later on.
  const std::vector<ScanEntry> listed = catalogue.scan();
  ASSERT_EQ(listed.size(), 3u);
  const std::string talk = "custom|" + (mine / "talk.md").string();
  const std::string deep = "custom|" + (mine / "sub/deep.md").string();
  // Opened once before, so that the cache holds what the files said then.
  for (const auto& id : {talk, deep}) ASSERT_TRUE(catalogue.load(id, true)) << id;

  // A link inside the folder is still followed.
  fs::remove(mine / "kept.md");
  // kept.md becomes a link to a file with an extension the scan ignores, but inside the folder,
  // and it must still load.
  write(mine / "inner/kept.notes", "User: kept prompt\nAssistant: ok\n" + pad, 1700000001);
  fs::create_symlink("inner/kept.notes", mine / "kept.md");
  // The file becomes a link out; the folder on the other path becomes one.
  fs::remove(mine / "talk.md");
  // talk.md now points outside the folder. Replacing sub with a link out makes sub/deep.md resolve
  // to the outside deep.md.
  fs::create_symlink("../outside/secret.md", mine / "talk.md");
  fs::remove_all(mine / "sub");
  fs::create_directory_symlink(root / "outside", mine / "sub");

  const std::string refused = "That session is outside the folders Zelto reads.";
  // Both ids, with and without pictures, are refused with the same sentence, although the cache
  // still holds what the files said before the swap.
  for (const auto& [id, file] : {std::pair{talk, mine / "talk.md"}, std::pair{deep, mine / "sub/deep.md"}}) {
    SCOPED_TRACE(id);
    for (const bool pictures : {false, true}) {
      const auto loaded = catalogue.load(id, pictures);
      ASSERT_FALSE(loaded) << **loaded;
      EXPECT_EQ(loaded.error(), refused);
    }
    // The page command gives the same refusal.
    const Reply answered = testing::call_session_command(catalogue, "session_load", {{"id", id}});
    ASSERT_FALSE(answered) << answered->dump();
    EXPECT_EQ(answered.error(), refused);
    // What the sessions watcher and the list read.
    EXPECT_EQ(catalogue.parse("custom", file), nullptr);
    EXPECT_EQ(catalogue.summarize("custom", file), nullptr);
  }
  // Search over the listing made before the swap finds none of the outside words.
  catalogue.clear_cache();
  EXPECT_TRUE(search_sessions(catalogue, "quokkasecret", listed).empty());
  EXPECT_TRUE(search_sessions(catalogue, "quokkasecret").empty());
  // The link that stays inside loads.
  const auto kept = catalogue.load("custom|" + (mine / "kept.md").string(), false, listed);
  ASSERT_TRUE(kept) << kept.error();
  EXPECT_EQ(testing::loaded_json(kept)["events"][0]["text"], "kept prompt");
  // The next listing refuses both again, and says so.
  const auto summaries = catalogue.list_summaries();
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].first_prompt, "kept prompt");
  EXPECT_EQ(summaries[0].listing, "incomplete: 2 links that lead out of the folder skipped");
}

// A transcript whose file name is not valid UTF-8 is listed like any other,
// its id writing the name's bytes escaped, and loads by that id.
TEST_F(AgentCatalogue, FileNamesThatAreNotUtf8AreListedAndLoad) {
  const std::string pad(350, ' ');
  const fs::path config = root / "config";
  // A name holding bytes that are not valid UTF-8. Every source gets a file with this name.
  const std::string odd = "caf\xe9-\xff";
  write(home / ".claude/projects/p" / (odd + ".jsonl"),
        R"({"type":"user","message":{"role":"user","content":"claude prompt"}})" "\n" + pad + "\n", 1700000009);
  write(home / ".codex/sessions/2025/01/01" / (odd + ".jsonl"),
        R"({"type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"codex prompt"}]}})"
        "\n" + pad + "\n",
        1700000008);
  write(home / ".gemini/tmp/p/chats" / (odd + ".json"),
        R"({"messages":[{"type":"user","content":"gemini prompt"}]})" + pad, 1700000007);
  write(config / "Code/User/workspaceStorage/h/chatSessions" / (odd + ".jsonl"),
        R"({"kind":0,"v":{"requests":[{"message":{"text":"copilot prompt"}}]}})" + pad, 1700000006);
  write(home / ".continue/sessions" / (odd + ".json"),
        R"({"history":[{"message":{"role":"user","content":"continue prompt"}}]})" + pad, 1700000005);
  // The upper-case .MD extension is accepted in the user's folder.
  write(root / "mine" / (odd + ".MD"), "User: custom prompt\nAssistant: ok\n" + pad, 1700000004);
  settings(R"({"customSources":[{"path":")" + (root / "mine").string() + R"(","name":"Mine"}]})");

  const std::map<std::string, std::string> prompts = {
      {"claude-code", "claude prompt"}, {"codex", "codex prompt"},       {"gemini-cli", "gemini prompt"},
      {"copilot", "copilot prompt"},    {"continue", "continue prompt"}, {"custom", "custom prompt"}};
  std::map<std::string, SessionSummary> by_source;
  for (const auto& s : catalogue.list_summaries()) by_source[s.source] = s;
  ASSERT_EQ(by_source.size(), prompts.size());
  for (const auto& [source, prompt] : prompts) {
    const SessionSummary& s = by_source.at(source);
    EXPECT_EQ(s.first_prompt, prompt) << source;
    // The id writes each invalid byte as a \x escape in hex, so the id itself is valid UTF-8.
    EXPECT_NE(s.id.find("caf\\xE9-\\xFF"), std::string::npos) << s.id;
    EXPECT_TRUE(valid_utf8(s.id)) << s.id;
    ::zelto::Catalogue fresh;  // a load without a list before it finds the file too
    for (::zelto::Catalogue* c : {&catalogue, &fresh}) {
      auto detail = c->load(s.id, false);
      ASSERT_TRUE(detail) << source << ": " << detail.error();
      const Json json = testing::loaded_json(detail);
      EXPECT_EQ(json["summary"]["id"], s.id) << source;
      EXPECT_EQ(json["events"][0]["text"], prompt) << source;
    }
  }
}

}  // namespace
}  // namespace zelto
