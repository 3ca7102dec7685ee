// Session files as an attacker would lay them out: pipes, folder links, lines
// without end, lines and sessions that would produce millions of events.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fifo_guard.hpp"
#include "command_call.hpp"
#include "home_fixture.hpp"
#include "lib/command.hpp"
#include "lib/commands.hpp"
#include "sessions/catalogue.hpp"
#include "sessions/readers/claude_code.hpp"
#include "sessions/readers/codex.hpp"
#include "sessions/readers/file_text.hpp"
#include "sessions/readers/lines_reader.hpp"
#include "sessions/summary.hpp"
#include "sessions/pictures.hpp"
#include "sessions/read_session.hpp"
#include "sessions/readers/readers.hpp"
#include "util/file.hpp"

namespace zelto {
namespace {

using testing::FifoGuard;
using testing::TempHome;

std::string claude_prompt(const std::string& text) {
  return R"({"type":"user","cwd":"/w","timestamp":"2025-03-01T10:00:00Z","message":{"role":"user","content":")" +
         text + "\"}}\n";
}

std::string codex_line(const std::string& payload) {
  return R"({"timestamp":"2025-05-01T10:00:00Z","type":"response_item","payload":)" + payload + "}\n";
}

std::size_t files_in(const fs::path& folder) {
  std::error_code ec;
  std::size_t n = 0;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

class Hostile : public TempHome {
 protected:
  Reply call(const std::string& name, const Json& args) {
    return testing::call_session_command(catalogue, name, args);
  }
};

TEST_F(Hostile, PipesAreRefusedNotWaitedOn) {
  FifoGuard pipe(home / "pipe.jsonl");
  for (const char* source : {"claude-code", "codex", "antigravity"}) {
    const auto read = read_session_file(source, pipe.path().string());
    ASSERT_FALSE(read) << source;
    EXPECT_EQ(read.error(), "Not a regular file") << source;
    EXPECT_FALSE(catalogue.parse(source, pipe.path())) << source;
  }
  bool called = false;
  const auto lines = for_each_file_line(pipe.path().string(), [&](std::string_view) {
    called = true;
    return true;
  });
  EXPECT_FALSE(lines);
  EXPECT_FALSE(called);
  EXPECT_FALSE(read_file_bytes(pipe.path().string(), 1 << 20));
  EXPECT_FALSE(pipe.fired());
}

TEST_F(Hostile, PipesInAnAntigravityFolderAreLeftOut) {
  const fs::path folder = home / ".gemini/antigravity/brain/s1";
  const fs::path log = write(folder / ".system_generated/logs/transcript.jsonl",
                             R"({"type":"USER_INPUT","content":"hello there"})" "\n" + std::string(300, '\n'),
                             1700000000);
  write(folder / "plan.md", "# Plan\n");
  FifoGuard doc(folder / "notes.md");
  FifoGuard media(folder / "media__1.png");
  const Reply r = call("session_load", {{"id", "antigravity|" + log.string()}});
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ((*r)["artifacts"].size(), 1u);
  EXPECT_EQ((*r)["artifacts"][0]["name"], "plan.md");
  EXPECT_EQ((*r)["images"].size(), 0u);
  EXPECT_FALSE(doc.fired());
  EXPECT_FALSE(media.fired());
}

TEST_F(Hostile, AFolderIsRefusedWithItsOwnReason) {
  // A failure earlier in the process leaves errno set; the sentence must not
  // come from it.
  errno = ENOENT;
  const auto read = read_session_file("codex", home.string());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "Is a directory");
  EXPECT_EQ(read_session_file("codex", (home / "missing").string()).error(),
            "No such file or directory");
}

TEST_F(Hostile, ScansFollowFolderLinksEachFolderOnce) {
  const std::string codex_text = codex_line(
      R"({"type":"message","role":"user","content":[{"type":"input_text","text":"hello"}]})") +
      std::string(300, '\n');
  const fs::path sessions = home / ".codex/sessions";
  write(sessions / "2025/05/01/rollout-a.jsonl", codex_text);
  // Links to the folder itself and to its parents, at every level: each
  // folder is entered once, so the transcript is listed once.
  for (int i = 0; i < 28; ++i) fs::create_directory_symlink(".", sessions / ("self" + std::to_string(i)));
  fs::create_directory_symlink("..", sessions / "2025/up");
  fs::create_directory_symlink(sessions, sessions / "2025/05/01/loop");
  // A Claude project and an Antigravity session reached only through links;
  // the project is linked twice.
  const fs::path elsewhere = root / "elsewhere";
  write(elsewhere / "p/t.jsonl", claude_prompt("linked") + std::string(300, '\n'));
  write(elsewhere / "ag/.system_generated/logs/transcript.jsonl",
        R"({"type":"USER_INPUT","content":"linked"})" "\n" + std::string(300, '\n'));
  fs::create_directories(home / ".claude/projects");
  fs::create_directory_symlink(elsewhere / "p", home / ".claude/projects/linked");
  fs::create_directory_symlink(elsewhere / "p", home / ".claude/projects/again");
  fs::create_directory_symlink(".", elsewhere / "p/self");
  fs::create_directories(home / ".gemini/antigravity/brain");
  fs::create_directory_symlink(elsewhere / "ag", home / ".gemini/antigravity/brain/linked");

  const auto entries = catalogue.scan();
  std::vector<std::string> sources;
  for (const auto& e : entries) sources.push_back(e.source);
  ASSERT_EQ(sources, (std::vector<std::string>{"claude-code", "codex", "antigravity"}));
  EXPECT_EQ(entries[0].path.filename(), "t.jsonl");
  EXPECT_TRUE(entries[0].path.parent_path().filename() == "linked" ||
              entries[0].path.parent_path().filename() == "again");
  EXPECT_EQ(entries[1].path, sessions / "2025/05/01/rollout-a.jsonl");
  EXPECT_EQ(entries[2].path, home / ".gemini/antigravity/brain/linked/.system_generated/logs/transcript.jsonl");
  // A session listed through a link loads.
  const Reply r = call("session_load", {{"id", "claude-code|" + entries[0].path.string()}, {"withImages", false}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ((*r)["events"][0]["text"], "linked");
}

TEST_F(Hostile, OverLongLinesArePassedOverInBoundedMemory) {
  // One prompt longer than any line is read (its start and a note stand in
  // its place), then ordinary ones.
  std::string text = claude_prompt(std::string(kMaxLineBytes + 10, 'a')) + claude_prompt("after");
  const fs::path f = write(home / "long.jsonl", text);
  text.clear();
  text.shrink_to_fit();
  const auto parsed = catalogue.parse("claude-code", f);
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->events.size(), 3u);
  EXPECT_EQ(parsed->events[0].text.substr(0, 3), "aaa");
  EXPECT_EQ(parsed->events[1].kind, EventKind::Note);
  EXPECT_EQ(parsed->events[2].text, "after");
  EXPECT_LE(catalogue.counters().peak_buffer, kMaxLineBytes + 2 * kLinePiece + simdjson::SIMDJSON_PADDING);
  // Read on after the passed-over line: the same as reading the whole file.
  append(f, claude_prompt("later"));
  const auto resumed_before = catalogue.counters().resumed_parses;
  const auto grown = catalogue.parse("claude-code", f);
  EXPECT_EQ(catalogue.counters().resumed_parses, resumed_before + 1);
  ASSERT_EQ(grown->events.size(), 4u);
  EXPECT_EQ(grown->events[3].text, "later");
  const auto whole = read_session_file("claude-code", f.string());
  ASSERT_TRUE(whole);
  ASSERT_EQ(whole->events.size(), 4u);

  // A file that never ends its line gives only the note, in the same memory.
  const fs::path endless = write(home / "endless.jsonl", std::string(kMaxLineBytes + kLinePiece + 5, '{'));
  const auto none = catalogue.parse("codex", endless);
  ASSERT_TRUE(none);
  ASSERT_EQ(none->events.size(), 1u);
  EXPECT_EQ(none->events[0].kind, EventKind::Note);
  EXPECT_LE(catalogue.counters().peak_buffer, kMaxLineBytes + 2 * kLinePiece + simdjson::SIMDJSON_PADDING);
  std::size_t lines = 0;
  ASSERT_TRUE(for_each_file_line(endless.string(), [&](std::string_view) { return ++lines, true; }));
  EXPECT_EQ(lines, 0u);
}

// Several threads reading files of long lines at once hold those lines a
// few at a time: with one place, one long line is held at a time and every
// file is still read whole; lines up to kFreeLineBytes need no place.
TEST_F(Hostile, LongLinesAreHeldAFewAtATime) {
  constexpr int kThreads = 6;
  struct Case {
    std::size_t line;
    int most_inside;  // threads holding such a line at once
  };
  for (const Case c : {Case{kFreeLineBytes + (std::size_t{1} << 20), 1}, Case{std::size_t{3} << 20, kThreads}}) {
    SCOPED_TRACE(c.line);
    std::vector<fs::path> files;
    for (int i = 0; i < kThreads; ++i)
      files.push_back(write(home / ("long-" + std::to_string(i) + ".jsonl"),
                            std::string(c.line, 'a' + static_cast<char>(i)) + "\nshort\n"));
    LongLineReaders& places = long_line_readers();
    places.set_most(1);
    places.reset_peak();
    std::mutex mu;
    std::condition_variable cv;
    int inside = 0;
    int most = 0;
    std::vector<std::size_t> longest(kThreads, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        auto file = open_regular_nonblocking(files[i].string());
        ASSERT_TRUE(file);
        LineSink sink;
        sink.lines = [&](std::string_view lines) {
          const std::size_t first = lines.find('\n');
          longest[i] = std::max(longest[i], first);
          if (first < c.line) return true;
          // Holding a long line: wait for the others to come in too, which
          // only threads with a place can do. Where every thread has one,
          // the wait ends when the last comes in, however late a loaded
          // machine starts it; with one place, a holder waits a little and
          // gives the place up, so `most` can only show a second holder.
          std::unique_lock lock(mu);
          most = std::max(most, ++inside);
          cv.notify_all();
          const auto wait = c.most_inside == kThreads ? std::chrono::milliseconds(60'000) : std::chrono::milliseconds(300);
          cv.wait_for(lock, wait, [&] { return most == kThreads; });
          --inside;
          return true;
        };
        const LineStreamResult read = stream_lines(file->fd(), 0, sink);
        EXPECT_EQ(read.error, 0);
      });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ(longest[i], c.line) << i;
    EXPECT_EQ(most, c.most_inside);
    EXPECT_EQ(places.peak(), c.most_inside == 1 ? 1 : 0);
    EXPECT_EQ(places.inside(), 0);
  }
  long_line_readers().set_most(kLongLineReaders);
}

TEST_F(Hostile, OneLineGivesAtMostItsShareOfEvents) {
  std::string patch = "*** Begin Patch\\n";
  for (std::size_t i = 0; i < kMaxLineEvents + 500; ++i) patch += "*** Add File: f" + std::to_string(i) + "\\n";
  std::string blocks;
  for (std::size_t i = 0; i < kMaxLineEvents + 500; ++i) {
    blocks += std::string(i ? "," : "") + R"({"type":"input_image","image_url":"data:image/png;base64,AAAA"})";
  }
  const ParsedSession codex = read_codex(
      codex_line(R"({"type":"custom_tool_call","name":"apply_patch","input":")" + patch + "\"}") +
      codex_line(R"({"type":"message","role":"user","content":[)" + blocks + "]}") +
      codex_line(R"({"type":"message","role":"user","content":[{"type":"input_text","text":"next"}]})"));
  ASSERT_EQ(codex.events.size(), 2 * kMaxLineEvents + 1);
  EXPECT_EQ(codex.events[kMaxLineEvents - 1].file, "f" + std::to_string(kMaxLineEvents - 1));
  EXPECT_EQ(codex.events[kMaxLineEvents].kind, EventKind::Image);
  EXPECT_EQ(codex.events.back().text, "next");

  std::string images;
  for (std::size_t i = 0; i < kMaxLineEvents + 500; ++i) {
    images += std::string(i ? "," : "") + R"({"type":"image","source":{"type":"base64","data":"AAAA"}})";
  }
  const ParsedSession claude = read_claude_code(
      R"({"type":"user","message":{"role":"user","content":[)" + images + "]}}\n");
  EXPECT_EQ(claude.events.size(), kMaxLineEvents);
}

TEST_F(Hostile, ALongSessionAnswersEveryEventInOrder) {
  const std::size_t n = 45000;
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += claude_prompt("p" + std::to_string(i));
  const fs::path f = write(home / ".claude/projects/p/many.jsonl", text.substr(0, text.size() / 3));
  ASSERT_TRUE(catalogue.parse("claude-code", f));
  append(f, text.substr(text.size() / 3));
  const Reply detail = call("session_load", {{"id", "claude-code|" + f.string()}, {"withImages", false}});
  ASSERT_TRUE(detail) << detail.error();
  const Json& events = (*detail)["events"];
  ASSERT_EQ(events.size(), n);
  for (std::size_t i : {std::size_t{0}, std::size_t{1}, n / 2, n - 1}) {
    EXPECT_EQ(events[i]["text"], "p" + std::to_string(i));
  }
  EXPECT_EQ((*detail)["summary"]["user_turns"], n);
  EXPECT_EQ((*detail)["summary"]["first_prompt"], "p0");
  EXPECT_EQ((*detail)["summary"]["title"], "p0");
  EXPECT_EQ((*detail)["summary"]["last_prompt"], "p" + std::to_string(n - 1));
}

// Feeds the lines to a Claude Code reader with a small bound on its events'
// bytes, in pieces cut at `cuts`, and completes the summary.
ParsedSession read_bounded(const std::string& text, std::size_t budget, std::vector<std::size_t> cuts) {
  ClaudeCodeReader reader;
  reader.set_event_budget(budget);
  cuts.push_back(text.size());
  std::size_t from = 0;
  for (std::size_t to : cuts) {
    const simdjson::padded_string piece(text.substr(from, to - from));
    EXPECT_EQ(reader.feed(std::string_view(piece.data(), piece.size()), false), to - from);
    from = to;
  }
  ParsedSession p = reader.take_result();
  complete_summary(p, "claude-code", "/x.jsonl", FileStamp{});
  return p;
}

TEST_F(Hostile, ASessionTooLargeToHoldKeepsItsFirstAndNewestEventsAndCountsThemAll) {
  const std::size_t n = 5000;
  const std::size_t budget = 64 * 1024;
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    text += claude_prompt("p" + std::to_string(i));
    text += R"({"type":"assistant","message":{"content":[{"type":"text","text":"a)" + std::to_string(i) +
            R"("}]}})" "\n";
  }
  const ParsedSession s = read_bounded(text, budget, {});
  std::size_t bytes = 0;
  for (const auto& e : s.events) bytes += event_bytes(e);
  EXPECT_LE(bytes, budget);
  ASSERT_GT(s.dropped.events, 0u);
  EXPECT_EQ(s.events.size() + s.dropped.events, 2 * n);
  // The first events are the session's first ones, the last its newest, and
  // the place of the gap is where the dropped ones were.
  EXPECT_EQ(s.events.front().text, "p0");
  EXPECT_EQ(s.events[1].text, "a0");
  EXPECT_EQ(s.events.back().text, "a" + std::to_string(n - 1));
  ASSERT_GT(s.dropped.at, 0u);
  ASSERT_LT(s.dropped.at, s.events.size());
  const auto index = [](const SessionEvent& e) { return std::stoul(e.text.substr(1)); };
  EXPECT_EQ(index(s.events[s.dropped.at]), index(s.events[s.dropped.at - 1]) + s.dropped.events / 2 + 1);
  EXPECT_EQ(s.summary.user_turns, n);
  EXPECT_EQ(s.summary.assistant_turns, n);
  EXPECT_EQ(s.summary.first_prompt, "p0");
  EXPECT_EQ(s.summary.last_prompt, "p" + std::to_string(n - 1));
  // Read in pieces, it is the same.
  const std::size_t a = text.find('\n', text.size() / 7) + 1, b = text.find('\n', text.size() / 2) + 1;
  const ParsedSession pieces = read_bounded(text, budget, {a, b});
  EXPECT_TRUE(parsed_session_json(pieces) == parsed_session_json(s));
  EXPECT_EQ(pieces.dropped, s.dropped);
}

// A first line whose events alone take more than the room of the first
// events kept (a quarter of the bound) does not become that start for good:
// it goes like any other once newer lines come, and the session keeps to
// its bound.
TEST_F(Hostile, AHugeFirstLineIsNotKeptPastTheBound) {
  const std::size_t budget = 32 * 1024;
  std::string controls;
  for (int i = 0; i < 10000; ++i) controls += "\\u0002";
  std::string text = claude_prompt(controls);
  const std::size_t n = 300;
  for (std::size_t i = 0; i < n; ++i) text += claude_prompt("p" + std::to_string(i));
  const ParsedSession s = read_bounded(text, budget, {});
  std::size_t bytes = 0, first = 0;
  for (std::size_t i = 0; i < s.events.size(); ++i) {
    bytes += event_bytes(s.events[i]);
    if (i < s.dropped.at) first += event_bytes(s.events[i]);
  }
  EXPECT_LE(bytes, budget);
  EXPECT_LE(first, budget / 4);
  EXPECT_EQ(s.events.size() + s.dropped.events, n + 1);
  EXPECT_EQ(s.events.back().text, "p" + std::to_string(n - 1));
  EXPECT_EQ(s.summary.user_turns, n + 1);
}

TEST_F(Hostile, PicturesStopAtTheCapInsideALine) {
  const std::string png =
      R"({"type":"image","source":{"type":"base64","media_type":"image/png","data":"iVBORw0KGgo="}})";
  std::string blocks;
  for (int i = 0; i < 20000; ++i) blocks += std::string(i ? "," : "") + png;
  const fs::path f = write(home / ".claude/projects/p/pics.jsonl",
                           R"({"type":"user","message":{"role":"user","content":[)" + blocks + "]}}\n");
  const auto shots = catalogue.pictures("claude-code", f);
  EXPECT_EQ(shots.size(), kMaxPicturesPerLine);
  EXPECT_EQ(files_in(root / "data/com.zelto.app/shots"), kMaxPicturesPerLine);
}

// Lines longer than any line read whole, as the issue met them: a request of
// 70 MiB in a Claude Code transcript, and a Codex turn of 80 MB on one line
// that is its session's only request. Each keeps its start as far as the
// event keeps it, a note says how much of the line was left out, and the
// Codex session stays listed.
TEST_F(Hostile, ALineTooLongKeepsItsStartAndANoteSaysWhatWasLeftOut) {
  const fs::path claude = write(home / ".claude/projects/p/long.jsonl",
                                claude_prompt("before") + claude_prompt("look at this log: " + std::string(70u << 20, 'x')) +
                                    claude_prompt("after"));
  const fs::path codex = write(
      home / ".codex/sessions/2025/05/01/rollout-2025-05-01T10-00-00-long.jsonl",
      R"({"timestamp":"2025-05-01T10:00:00Z","type":"session_meta","payload":{"cwd":"/c"}})" "\n" +
          codex_line(R"({"type":"message","role":"user","content":[{"type":"input_text","text":"summarize this: )" +
                     std::string(80'000'000, 'y') + R"("}]})"));
  const Reply list = call("sessions_list", Json::object());
  ASSERT_TRUE(list) << list.error();
  std::vector<std::string> titles;
  for (const auto& s : *list) titles.push_back(s["title"].get<std::string>().substr(0, 15));
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"before", "summarize this:"}));

  struct Case {
    std::string id;
    std::vector<std::string> shape;  // kind: the text's first 24 bytes
  };
  const Case cases[] = {
      {"claude-code|" + claude.string(),
       {"user: before", "user: look at this log: xxxxxx",
        "note: 69.0 MiB of a 70.0 MiB line left out here (too long to read)", "user: after"}},
      {"codex|" + codex.string(),
       {"user: summarize this: yyyyyyyy", "note: 75.3 MiB of a 76.3 MiB line left out here (too long to read)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id.substr(0, c.id.find('|')));
    const Reply loaded = call("session_load", {{"id", c.id}, {"withImages", false}});
    ASSERT_TRUE(loaded) << loaded.error();
    std::vector<std::string> shape;
    for (const auto& e : (*loaded)["events"]) {
      const std::string text = e["text"];
      shape.push_back(e["kind"].get<std::string>() + ": " + (e["kind"] == "note" ? text : text.substr(0, 24)));
    }
    EXPECT_EQ(shape, c.shape);
  }
}

// What a crash leaves when room was reserved and never written: a run of NUL
// bytes, after a whole line or inside one the crash cut, then the lines
// written after the restart. The run ends the line before it: the line after
// it reads, in a whole reading, the summary's and a reading that goes on.
TEST_F(Hostile, ARunOfNulBytesEndsALine) {
  struct Case {
    const char* source;
    fs::path file;
    std::string before, after;
  };
  const std::string nuls(4096, '\0');
  const Case cases[] = {
      {"claude-code", ".claude/projects/p/s.jsonl", claude_prompt("before the crash"),
       claude_prompt("after the crash")},
      {"codex", ".codex/sessions/2025/05/01/rollout-2025-05-01T10-00-00-s.jsonl",
       codex_line(R"({"type":"message","role":"user","content":[{"type":"input_text","text":"before the crash"}]})"),
       codex_line(R"({"type":"message","role":"user","content":[{"type":"input_text","text":"after the crash"}]})")},
      {"antigravity", ".gemini/antigravity/brain/s/.system_generated/logs/transcript.jsonl",
       R"({"created_at":"2025-06-01T08:00:00Z","type":"USER_INPUT","content":"<USER_REQUEST>before the crash</USER_REQUEST>"})" "\n",
       R"({"created_at":"2025-06-01T08:00:00Z","type":"USER_INPUT","content":"<USER_REQUEST>after the crash</USER_REQUEST>"})" "\n"},
  };
  for (const Case& c : cases) {
    for (const std::string& cut : {std::string(), std::string(R"({"type":"user","mess)")}) {
      SCOPED_TRACE(std::string(c.source) + (cut.empty() ? " after a line" : " inside a line"));
      const fs::path f = write(home / c.file, c.before + cut + nuls + c.after);
      const auto whole = catalogue.parse(c.source, f);
      ASSERT_TRUE(whole);
      ASSERT_FALSE(whole->events.empty());
      EXPECT_EQ(whole->events.front().text, "before the crash");
      EXPECT_EQ(whole->events.back().text, "after the crash");
      const auto brief = catalogue.summarize(c.source, f);
      ASSERT_TRUE(brief);
      EXPECT_EQ(brief->summary.last_prompt, "after the crash");
      // The file as the crash left it, read, then the line written after.
      const fs::path grown = write(home / c.file.parent_path() / ("g-" + c.file.filename().string()), c.before + cut + nuls);
      ASSERT_TRUE(catalogue.parse(c.source, grown));
      append(grown, c.after);
      const auto resumed_before = catalogue.counters().resumed_parses;
      const auto read_on = catalogue.parse(c.source, grown);
      EXPECT_EQ(catalogue.counters().resumed_parses, resumed_before + 1);
      ASSERT_TRUE(read_on);
      ASSERT_FALSE(read_on->events.empty());
      EXPECT_EQ(read_on->events.back().text, "after the crash");
    }
  }
}

}  // namespace
}  // namespace zelto
