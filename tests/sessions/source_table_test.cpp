// The table of sources and a catalogue built by the test: its own roots,
// settings, clock and rows, and no process-wide state.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "home_fixture.hpp"
#include "lib/answer.hpp"
#include "lib/command.hpp"
#include "lib/commands.hpp"
#include "sessions/attention.hpp"
#include "sessions/catalogue.hpp"
#include "sessions/readers/databases.hpp"
#include "util/file.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace zelto {
namespace {

using testing::TempHome;

std::string claude_prompt(const std::string& text) {
  return R"({"type":"user","cwd":"/w","timestamp":"2025-03-01T10:00:00Z","message":{"role":"user","content":")" +
         text + "\"}}\n" + std::string(300, '\n');
}

// A reader of plain notes: the file's first line is the one prompt.
tl::expected<ParsedSession, std::string> read_note(const std::string& path) {
  auto file = open_regular_nonblocking(path);
  if (!file) return tl::make_unexpected(open_error_text(file.error()));
  auto bytes = read_up_to(file->fd(), 4096);
  if (!bytes) return tl::make_unexpected(open_error_text(bytes.error()));
  ParsedSession p;
  push_event(p.events, EventKind::User, std::nullopt, bytes->substr(0, bytes->find('\n')), 10000);
  return p;
}

class SourceTable : public TempHome {
 protected:
  // A catalogue over the temporary home, with settings and a clock of its own.
  Catalogue::Parts parts() {
    Catalogue::Parts p;
    p.roots = [this] { return ScanRoots{home, root / "config"}; };
    p.settings = [this] {
      Json doc = own;
      doc["watch"]["sources"] = watch;
      return std::make_shared<const Settings>(settings_of(doc));
    };
    p.now = [this] { return Catalogue::Clock::time_point(std::chrono::seconds(clock_s)); };
    return p;
  }
  Json watch = Json::object();
  Json own = Json::object();  // the rest of the catalogue's settings
  std::int64_t clock_s = 1000;
};

TEST_F(SourceTable, FourteenSourcesInThePagesOrder) {
  std::vector<std::string> ids, names;
  for (const auto& s : default_sources()) {
    ids.push_back(s.id);
    names.push_back(s.name);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"claude-code", "codex", "antigravity", "cursor", "copilot",
                                           "gemini-cli", "qwen-code", "cline", "roo-code", "kilo-code",
                                           "opencode", "continue", "aider", "custom"}));
  EXPECT_EQ(names[4], "GitHub Copilot Chat");
  EXPECT_EQ(names[13], "Your folders");
  const std::vector<SessionSource> table = default_sources();
  const auto default_source = [&](std::string_view id) -> const SessionSource* {
    for (const auto& s : table) {
      if (s.id == id) return &s;
    }
    return nullptr;
  };
  for (const char* id : {"claude-code", "codex", "antigravity"}) {
    ASSERT_TRUE(default_source(id));
    EXPECT_TRUE(default_source(id)->resumable()) << id;
    EXPECT_TRUE(default_source(id)->pictures) << id;
  }
  EXPECT_TRUE(default_source("cursor")->database);
  EXPECT_TRUE(default_source("opencode")->database);
  EXPECT_FALSE(default_source("claude-code")->database);
  EXPECT_EQ(default_source("nope"), nullptr);
}

// The table's ids, their order and the names are the page's file
// (web/src/lib/sources.json), read whole: every row there is a source here,
// with its name and a reader, in the same order, and every source here is a
// row there, so the page and the back end cannot name or list the sources
// differently.
TEST_F(SourceTable, TheTableIsThePagesFile) {
  std::ifstream in(ZELTO_SOURCES_JSON);
  std::stringstream text;
  text << in.rdbuf();
  const Json rows = Json::parse(text.str()).at("sources");
  std::vector<std::string> page_ids, ids;
  for (const Json& row : rows) page_ids.push_back(row.at("id").get<std::string>());
  const std::vector<SessionSource> table = default_sources();
  for (const auto& s : table) ids.push_back(s.id);
  ASSERT_EQ(ids, page_ids);
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].name, rows[i].at("name").get<std::string>()) << table[i].id;
    EXPECT_EQ(source_display_name(table[i].id), table[i].name);
    EXPECT_TRUE(table[i].readable()) << table[i].id << " has no reader";
  }
  EXPECT_EQ(source_display_name("pasted"), "");  // the page's own, read by no reader
}

TEST_F(SourceTable, OwnCatalogueReadsItsOwnRootsAndSettings) {
  write(home / ".claude/projects/p/a.jsonl", claude_prompt("in the test's home"), 1700000000);
  // A catalogue of the program's defaults looks elsewhere: the test's
  // catalogue needs no environment of its own.
  ::setenv("HOME", (root / "not-home").c_str(), 1);
  Catalogue catalogue(parts());
  auto listed = catalogue.list_summaries();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].first_prompt, "in the test's home");
  EXPECT_TRUE(Catalogue().scan().empty());

  watch = {{"claude-code", false}};
  EXPECT_TRUE(catalogue.scan().empty());
  EXPECT_EQ(catalogue.disabled_sources(), std::set<std::string>{"claude-code"});
}

TEST_F(SourceTable, CommandsAnswerFromTheCatalogueTheyAreGiven) {
  const fs::path f = write(home / ".codex/sessions/2025/r.jsonl",
                           R"({"timestamp":"2025-05-01T10:00:00Z","type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"codex here"}]}})"
                           "\n" + std::string(300, '\n'),
                           1700000000);
  ::setenv("HOME", (root / "not-home").c_str(), 1);
  Catalogue catalogue(parts());
  InlineExecutor inline_executor;
  Dispatcher d(inline_executor);
  add_session_commands(d, catalogue);
  Reply list = fail("");
  d.call("sessions_list", Json::object(), [&](Answer r) { list = parsed_reply(r); });
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0]["id"], "codex|" + f.string());
  Reply load = fail("");
  d.call("session_load", {{"id", "codex|" + f.string()}}, [&](Answer r) { load = parsed_reply(r); });
  ASSERT_TRUE(load) << load.error();
  EXPECT_EQ((*load)["events"][0]["text"], "codex here");
  // One reading for the list's summary, one with the events for the load.
  EXPECT_EQ(catalogue.counters().full_parses, 2u);
}

TEST_F(SourceTable, SearchLimitsAndAttentionAnswerFromTheCatalogueTheyAreGiven) {
  // A Claude Code session working right now, with token usage: it is live,
  // it fills the current usage window and it holds the searched word.
  const std::int64_t now = now_ms();
  const std::string ts = *ms_to_rfc3339(now - 60'000);
  const fs::path f = home / ".claude/projects/p/live.jsonl";
  write(f,
        Json{{"type", "user"}, {"cwd", "/w"}, {"timestamp", ts},
             {"message", {{"role", "user"}, {"content", "find the zebrafish"}}}}.dump() + "\n" +
            Json{{"type", "assistant"}, {"timestamp", ts},
                 {"message", {{"id", "m1"}, {"model", "claude-x"},
                              {"usage", {{"input_tokens", 1000}, {"output_tokens", 234}}},
                              {"content", Json::array({{{"type", "text"}, {"text", "on it"}}})}}}}
                .dump() +
            "\n" + std::string(300, '\n'));
  ::setenv("HOME", (root / "not-home").c_str(), 1);
  Catalogue catalogue(parts());
  InlineExecutor inline_executor;
  Dispatcher d(inline_executor);
  add_session_commands(d, catalogue);
  const auto call = [&](const std::string& name, const Json& args) {
    Reply r = fail("");
    d.call(name, args, [&](Answer got) { r = parsed_reply(got); });
    return r;
  };

  const Reply hits = call("sessions_search", {{"query", "zebrafish"}});
  ASSERT_TRUE(hits) << hits.error();
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ((*hits)[0]["id"], "claude-code|" + f.string());

  const Reply limits = call("usage_limits", Json::object());
  ASSERT_TRUE(limits) << limits.error();
  ASSERT_EQ(limits->size(), 1u);
  EXPECT_EQ((*limits)[0]["tool"], "claude-code");
  EXPECT_EQ((*limits)[0]["active"], true);
  EXPECT_EQ((*limits)[0]["tokens"], 1234);
  EXPECT_EQ((*limits)[0]["messages"], 1);

  const Reply state = call("attention_state", Json::object());
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ((*state)["level"], "live");
  EXPECT_EQ((*state)["id"], "claude-code|" + f.string());
}

// The user's folders and projects and the alerts come from the catalogue's
// own settings, not from the settings file of the data folder.
TEST_F(SourceTable, TheCataloguesOwnSettingsNameFoldersProjectsAndAlerts) {
  const fs::path mine = root / "mine", theirs = root / "theirs";
  const fs::path my_project = root / "my-project", their_project = root / "their-project";
  const std::string chat = "User: hello from a folder\nAssistant: hi\n" + std::string(200, ' ');
  const std::string history = "# aider chat started at 2025-01-01 10:00:00\n\n#### hello aider\n\nok\n" + std::string(200, ' ');
  for (const fs::path& folder : {mine, theirs}) write(folder / "chat.md", chat, 1700000000);
  for (const fs::path& folder : {my_project, their_project}) write(folder / ".aider.chat.history.md", history, 1700000000);
  // A live Claude Code session at 0.6% of its context window.
  const std::string ts = *ms_to_rfc3339(now_ms() - 60'000);
  write(home / ".claude/projects/p/live.jsonl",
        Json{{"type", "user"}, {"cwd", "/w"}, {"timestamp", ts},
             {"message", {{"role", "user"}, {"content", "working"}}}}.dump() + "\n" +
            Json{{"type", "assistant"}, {"timestamp", ts},
                 {"message", {{"id", "m1"}, {"model", "claude-x"},
                              {"usage", {{"input_tokens", 1000}, {"output_tokens", 234}}},
                              {"content", Json::array({{{"type", "text"}, {"text", "on it"}}})}}}}
                .dump() +
            "\n" + std::string(300, '\n'));
  settings(Json{{"customSources", Json::array({{{"path", theirs.string()}, {"name", "Theirs"}}})},
                {"projects", Json::array({their_project.string()})},
                {"alerts", {{"contextPct", 99}}}}
               .dump());
  own = {{"customSources", Json::array({{{"path", mine.string()}, {"name", "Mine"}}})},
         {"projects", Json::array({my_project.string()})},
         {"alerts", {{"contextPct", 0.5}}}};
  ::setenv("HOME", (root / "not-home").c_str(), 1);
  Catalogue catalogue(parts());
  std::vector<std::string> listed;
  for (const auto& e : catalogue.scan()) {
    if (e.source == "custom" || e.source == "aider") listed.push_back(e.source + " " + e.path.string());
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"aider " + (my_project / ".aider.chat.history.md").string(),
                                              "custom " + (mine / "chat.md").string()}));
  const auto custom = catalogue.parse("custom", mine / "chat.md");
  ASSERT_TRUE(custom);
  EXPECT_EQ(custom->summary.source_label, "Mine");
  // 0.6% is at or over the catalogue's 0.5%, under the file's 99%.
  const Json state = compute_attention_state(catalogue);
  EXPECT_EQ(state["level"], "low") << state.dump();
}

TEST_F(SourceTable, ASourceIsOneRowAndOneReader) {
  Catalogue::Parts p = parts();
  SessionSource notes;
  notes.id = "notes";
  notes.name = "Notes";
  notes.scan_step = 1;  // before the transcript sources
  notes.files = [](const ScanContext& c) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(c.roots.profile / "notes")) out.push_back(e.path());
    return out;
  };
  notes.keep = kNewestFiles;
  notes.read = read_note;
  notes.complete = [](SessionSummary& s) { s.context_window = 4096; };
  p.sources.push_back(notes);
  Catalogue catalogue(std::move(p));

  write(home / ".claude/projects/p/a.jsonl", claude_prompt("claude"), 1700000000);
  write(home / "notes/old.txt", "older note\n" + std::string(200, '.'), 1600000000);
  write(home / "notes/new.txt", "newer note\n" + std::string(200, '.'), 1650000000);
  write(home / "notes/small.txt", "too small to list", 1690000000);
  const auto entries = catalogue.scan();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].source, "notes");
  EXPECT_EQ(entries[0].path.filename(), "new.txt");
  EXPECT_EQ(entries[1].path.filename(), "old.txt");
  EXPECT_EQ(entries[2].source, "claude-code");

  const auto s = catalogue.parse("notes", entries[0].path, &entries[0].stamp);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->summary.title, "newer note");
  EXPECT_EQ(s->summary.id, "notes|" + entries[0].path.string());
  EXPECT_EQ(s->summary.context_window, 4096u);
  const auto read = catalogue.read("notes", home / "notes/missing.txt");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "No such file or directory");
  EXPECT_EQ(catalogue.read("elsewhere", home).error(), "Zelto has no reader for the source \"elsewhere\".");
}

// A source no reader reads gets one sentence wherever it is met (the
// catalogue, the database sources), the id shown as a one-line field, and
// the answer carrying it to the page is well-formed JSON whatever the id
// holds: quotes, backslashes, control bytes, invalid UTF-8, a long id.
TEST_F(SourceTable, AnUnknownSourceIsOneSentenceInAWellFormedAnswer) {
  std::string eighty;
  for (int i = 0; i < 80; ++i) eighty += "\xC3\xA9";
  std::string long_id;
  for (int i = 0; i < 200; ++i) long_id += "\xC3\xA9";
  struct Case {
    std::string id;
    std::string shown;
  };
  const Case cases[] = {
      {"elsewhere", "elsewhere"},
      {"a\"b", "a\"b"},
      {"a\\b\\", "a\\b\\"},
      {"a\x01" "b\nc\x1f\x7f", "a\x01" "b\nc\x1f\x7f"},
      {std::string("nul\0id", 6), std::string("nul\0id", 6)},
      {"\xFF\"x\xC3", "\xEF\xBF\xBD\"x\xEF\xBF\xBD"},
      {"  spaced id \t", "spaced id"},
      {long_id, eighty + "\xE2\x80\xA6"},
  };
  Catalogue catalogue(parts());
  for (const auto& c : cases) {
    const std::string sentence = "Zelto has no reader for the source \"" + c.shown + "\".";
    const auto read = catalogue.read(c.id, home);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), sentence);
    const auto db = read_database_session(c.id, (home / "x.db#1").string());
    ASSERT_FALSE(db);
    EXPECT_EQ(db.error(), sentence);
    const std::string envelope = answer_envelope(Answer(tl::make_unexpected(read.error())));
    EXPECT_TRUE(valid_utf8(envelope)) << envelope;
    for (const char ch : envelope) EXPECT_GE(static_cast<unsigned char>(ch), 0x20u) << envelope;
    const auto parsed = parse_json(envelope);
    ASSERT_TRUE(parsed) << envelope;
    EXPECT_EQ(*parsed, Json({{"ok", false}, {"error", sentence}})) << envelope;
  }
}

// A session is loaded by its id from the last listing, or else from a scan
// of the id's own source: the other sources are not scanned again.
TEST_F(SourceTable, ALoadScansOnlyTheSourceOfItsId) {
  Catalogue::Parts p = parts();
  int notes_scans = 0;
  SessionSource notes;
  notes.id = "notes";
  notes.name = "Notes";
  notes.files = [&notes_scans](const ScanContext& c) {
    ++notes_scans;
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(c.roots.profile / "notes")) out.push_back(e.path());
    return out;
  };
  notes.read = read_note;
  p.sources.push_back(notes);
  Catalogue catalogue(std::move(p));
  const fs::path note = write(home / "notes/a.txt", "a note\n" + std::string(200, '.'), 1600000000);
  const fs::path claude = write(home / ".claude/projects/p/a.jsonl", claude_prompt("claude"), 1700000000);

  // No listing yet: each load scans its own source only.
  ASSERT_TRUE(catalogue.load("claude-code|" + claude.string(), false));
  EXPECT_EQ(notes_scans, 0);
  ASSERT_TRUE(catalogue.load("notes|" + note.string(), false));
  EXPECT_EQ(notes_scans, 1);
  // After a listing, a listed session is found there.
  ASSERT_EQ(catalogue.scan().size(), 2u);
  EXPECT_EQ(notes_scans, 2);
  ASSERT_TRUE(catalogue.load("notes|" + note.string(), false));
  ASSERT_TRUE(catalogue.load("claude-code|" + claude.string(), false));
  EXPECT_EQ(notes_scans, 2);
  // One written since the listing is found by a scan of its source.
  const fs::path later = write(home / "notes/b.txt", "a later note\n" + std::string(200, '.'), 1650000000);
  const auto loaded = catalogue.load("notes|" + later.string(), false);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_NE((*loaded)->find("a later note"), std::string::npos);
  EXPECT_EQ(notes_scans, 3);
  // A source switched off lists nothing, and loads nothing.
  watch = {{"notes", false}};
  EXPECT_EQ(catalogue.load("notes|" + note.string(), false).error(), "That session is outside the folders Zelto reads.");
}

TEST_F(SourceTable, DatabaseSourcesAreListedByAFunctionAndReusedForNineteenSeconds) {
  const fs::path db = write(home / "store.db", "v1");
  int reads = 0;
  Catalogue::Parts p = parts();
  SessionSource base;
  base.id = "base";
  base.name = "Base";
  base.database = true;
  base.list = [db](const ScanContext&) {
    return std::vector<ScanEntry>{{"", fs::path(db.string() + "#k1"), {}}};
  };
  base.read = [&reads](const std::string& id) -> tl::expected<ParsedSession, std::string> {
    ++reads;
    ParsedSession s;
    push_event(s.events, EventKind::User, std::nullopt, "from " + id, 10000);
    return s;
  };
  p.sources = {base};
  Catalogue catalogue(std::move(p));

  const auto entries = catalogue.scan();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].source, "base");
  EXPECT_EQ(entries[0].stamp.size, 2u);  // stamped by the catalogue: the database's size
  const fs::path id = entries[0].path;
  ASSERT_TRUE(catalogue.parse("base", id));
  EXPECT_EQ(catalogue.parse("base", id)->events[0].text, "from " + db.string() + "#k1");
  EXPECT_EQ(reads, 1);
  // The database changed: its stamp (with the "-wal" file's) is new, yet the
  // session is reused while it is young by the catalogue's own clock.
  write(home / "store.db-wal", "more pages");
  clock_s += 19;
  catalogue.parse("base", id);
  EXPECT_EQ(reads, 1);
  clock_s += 1;
  catalogue.parse("base", id);
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(catalogue.stamp("base", id).size, 2u + 10u);
}

}  // namespace
}  // namespace zelto
