#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <stdexcept>
#include <utility>
#include <string>
#include <vector>

#include "home_fixture.hpp"
#include "sessions/catalogue.hpp"
#include "sessions/readers/claude_code.hpp"
#include "sessions/readers/codex.hpp"
#include "sessions/readers/file_text.hpp"
#include "sessions/resume.hpp"
#include "transcripts.hpp"

namespace zelto {
namespace {

using testing::TempHome;
using testing::claude_lines;
using testing::codex_lines;
using testing::comparable;
using testing::join;
using testing::listed_part;

class ReadingOn : public TempHome {};

// Growing a transcript at any point and reading on gives exactly what
// reading the whole file gives.
TEST_F(ReadingOn, ResumingEqualsAFullReadForRandomCuts) {
  std::mt19937 rng(7);
  for (const char* source : {"claude-code", "codex"}) {
    const std::string text = join(std::string(source) == "codex" ? codex_lines() : claude_lines());
    std::uniform_int_distribution<std::size_t> pick(0, text.size() - 1);
    for (int round = 0; round < 25; ++round) {
      std::vector<std::size_t> cuts{pick(rng), pick(rng)};
      std::sort(cuts.begin(), cuts.end());
      // Every other round stops just before a line feed: the last line is
      // whole but not yet ended.
      if (round % 2 == 0) cuts[1] = std::min(text.find('\n', cuts[1]), text.size() - 1);
      const fs::path grown = home / source / ("g" + std::to_string(round) + ".jsonl");
      write(grown, text.substr(0, cuts[0]));
      catalogue.parse(source, grown);
      append(grown, text.substr(cuts[0], cuts[1] - cuts[0]));
      // Cut inside a line, the unfinished line counts when it reads whole.
      const auto middle = catalogue.parse(source, grown);
      const fs::path prefix = write(home / source / ("p" + std::to_string(round) + ".jsonl"), text.substr(0, cuts[1]));
      // The reader's own reading of the whole prefix, not the cache's.
      const std::string head = text.substr(0, cuts[1]);
      ParsedSession reference = std::string(source) == "codex" ? read_codex(head) : read_claude_code(head);
      complete_summary(reference, source, prefix.string(), file_stamp(prefix));
      ASSERT_TRUE(middle);
      const auto reference_ptr = std::make_shared<const ParsedSession>(std::move(reference));
      EXPECT_EQ(comparable(middle), comparable(reference_ptr)) << source << " cut at " << cuts[1];
      // The summary read on from the lines alone equals the whole reading's.
      const auto brief = catalogue.summarize(source, grown);
      EXPECT_EQ(listed_part(brief), listed_part(reference_ptr)) << source << " cut at " << cuts[1];
      const auto resumed_before = catalogue.counters().resumed_parses;
      append(grown, text.substr(cuts[1]));
      const auto resumed = catalogue.parse(source, grown);
      EXPECT_EQ(catalogue.counters().resumed_parses, resumed_before + 1) << source << " " << cuts[1];

      const fs::path whole = write(home / source / ("w" + std::to_string(round) + ".jsonl"), text);
      EXPECT_EQ(comparable(resumed), comparable(catalogue.parse(source, whole)))
          << source << " cut at " << cuts[0] << " and " << cuts[1];
      const auto resumed_summaries = catalogue.counters().resumed_parses;
      EXPECT_EQ(listed_part(catalogue.summarize(source, grown)), listed_part(resumed))
          << source << " cut at " << cuts[0] << " and " << cuts[1];
      if (std::string(source) == "claude-code") {
        EXPECT_EQ(catalogue.counters().resumed_parses, resumed_summaries + 1) << "the summary reads on";
      }
    }
  }
}

// Reading on moves the events of the last result back into the reader when
// nothing else holds that result, and copies them when something does: a
// session someone holds never changes under them.
TEST_F(ReadingOn, ReadingOnTakesTheEventsBackOnlyFromAResultNoOneHolds) {
  const std::string text = join(claude_lines());
  const fs::path f = write(home / "held.jsonl", text);
  auto held = catalogue.parse("claude-code", f);
  ASSERT_TRUE(held && held->events.size() > 10);
  const Json before = comparable(held);
  const std::size_t events = held->events.size();

  append(f, text);
  auto grown = catalogue.parse("claude-code", f);
  ASSERT_TRUE(grown);
  EXPECT_EQ(comparable(held), before);  // copied from, never moved from
  EXPECT_EQ(held->events.size(), events);
  EXPECT_EQ(grown->events.size(), 2 * events);

  // Once only the cache holds the grown result, its events are moved: their
  // texts keep their storage.
  held.reset();
  ASSERT_GT(grown->events.front().text.size(), 15u);  // stored outside the string object
  const char* storage = grown->events.front().text.data();
  grown.reset();
  const std::uint64_t resumed = catalogue.counters().resumed_parses;
  append(f, text);
  const auto again = catalogue.parse("claude-code", f);
  ASSERT_TRUE(again);
  EXPECT_EQ(catalogue.counters().resumed_parses, resumed + 1);
  EXPECT_EQ(again->events.front().text.data(), storage);
  EXPECT_EQ(again->events.size(), 3 * events);
  const fs::path whole = write(home / "whole.jsonl", text + text + text);
  EXPECT_EQ(comparable(again), comparable(catalogue.parse("claude-code", whole)));
}

// A reading that went on from the last one but could not be finished (its
// source's summary rule failed after the reader, as running out of memory
// would) leaves nothing half kept: the next reading gives exactly what
// reading the whole file gives, the appended lines included, whether or not
// someone held the last session while it failed.
TEST_F(ReadingOn, AReadingOnThatFailsLeavesTheNextReadingWhole) {
  for (const bool held_meanwhile : {true, false}) {
    SCOPED_TRACE(held_meanwhile ? "the last session held" : "the last session not held");
    bool fail = false;
    Catalogue::Parts parts;
    for (auto& row : parts.sources) {
      if (row.id != "claude-code") continue;
      row.complete = [&fail, own = row.complete](SessionSummary& s) {
        if (std::exchange(fail, false)) throw std::runtime_error("out of memory");
        if (own) own(s);
      };
    }
    Catalogue failing(parts);
    const std::string text = join(claude_lines());
    const fs::path f = write(home / (held_meanwhile ? "held.jsonl" : "alone.jsonl"), text);
    auto first = failing.parse("claude-code", f);
    ASSERT_TRUE(first);
    if (!held_meanwhile) first.reset();
    append(f, text);
    fail = true;
    EXPECT_FALSE(failing.parse("claude-code", f)) << "the failed reading answers as unreadable";
    const auto again = failing.parse("claude-code", f);
    ASSERT_TRUE(again);
    Catalogue scratch;
    const auto whole = scratch.parse("claude-code", f);
    ASSERT_TRUE(whole);
    EXPECT_EQ(again->summary.user_turns, whole->summary.user_turns);
    EXPECT_EQ(again->events.size(), whole->events.size());
    EXPECT_TRUE(comparable(again) == comparable(whole));
  }
}

// A very long line makes the thread's parser large for that file only.
TEST_F(ReadingOn, AVeryLongLineDoesNotLeaveTheThreadsParserLarge) {
  const std::string long_text(std::size_t{3} << 20, 'x');
  const fs::path f = write(home / "long.jsonl", join(claude_lines()) +
                                                    R"({"type":"user","message":{"role":"user","content":")" +
                                                    long_text + "\"}}\n");
  const auto session = catalogue.parse("claude-code", f);
  ASSERT_TRUE(session);
  EXPECT_GT(session->summary.user_turns, 40u);  // the long line was read
  EXPECT_LT(thread_parser(0).capacity(), long_text.size());
}

TEST_F(ReadingOn, AFileReplacedByAnotherIsReadFromTheStart) {
  const std::string text = join(codex_lines());
  const fs::path f = write(home / "r.jsonl", text);
  catalogue.parse("codex", f);
  // Same length at first, different early bytes, then longer.
  std::string other = text;
  other[40] = other[40] == 'x' ? 'y' : 'x';
  write(f, other + join(codex_lines()));
  const auto counters = catalogue.counters();
  const auto reread = catalogue.parse("codex", f);
  EXPECT_EQ(catalogue.counters().resumed_parses, counters.resumed_parses);
  EXPECT_EQ(catalogue.counters().full_parses, counters.full_parses + 1);
  const fs::path fresh = write(home / "fresh.jsonl", other + join(codex_lines()));
  EXPECT_EQ(comparable(reread), comparable(catalogue.parse("codex", fresh)));
}

// A transcript rewritten with its size and modification time unchanged (a
// key redacted by hand, the time put back) is read again, and so is one
// replaced by another file of the same size and time: by the list, by the
// opened session and by its detail. Growing it afterwards still reads on.
TEST_F(ReadingOn, AFileRewrittenWithItsSizeAndTimeKeptIsReadAgain) {
  const std::string secret = "sk-live-0123456789abcdef";
  const std::string redacted = "[redacted, same length!]";
  ASSERT_EQ(secret.size(), redacted.size());
  const std::string first_line =
      R"({"type":"user","timestamp":"2025-05-01T10:00:00Z","cwd":"/p","message":{"role":"user","content":"key )" +
      secret + R"("}})";
  const std::string text = first_line + "\n" + join(claude_lines());
  const auto changed_since = [](const fs::path& f, const struct timespec& before) {
    struct stat st {};
    return ::stat(f.c_str(), &st) == 0 &&
           (st.st_ctim.tv_sec != before.tv_sec || st.st_ctim.tv_nsec != before.tv_nsec);
  };
  struct Case {
    const char* name;
    bool replace;  // by another file renamed over it, else rewritten in place
  };
  for (const Case c : {Case{"in place", false}, Case{"replaced", true}}) {
    const fs::path f = write(home / ".claude/projects/p" / (std::string(c.name) + ".jsonl"), text, 1700000000);
    const std::string id = "claude-code|" + f.string();
    ASSERT_NE(catalogue.summarize("claude-code", f)->summary.first_prompt.find(secret), std::string::npos);
    ASSERT_NE(catalogue.parse("claude-code", f)->events.front().text.find(secret), std::string::npos);
    const auto loaded = catalogue.load(id, false);
    ASSERT_TRUE(loaded);
    ASSERT_NE((*loaded)->find(secret), std::string::npos);

    std::string edited = text;
    edited.replace(edited.find(secret), secret.size(), redacted);
    struct stat before {};
    ASSERT_EQ(::stat(f.c_str(), &before), 0);
    if (c.replace) {
      const fs::path other = write(f.parent_path() / "other.tmp", edited, 1700000000);
      fs::rename(other, f);
    } else {
      // Rewritten until the file's change time moves (its clock may be
      // coarser than the time the write takes).
      do {
        const int fd = ::open(f.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, edited.data(), edited.size(), 0), static_cast<ssize_t>(edited.size()));
        ::close(fd);
        set_mtime(f, 1700000000);
      } while (!changed_since(f, before.st_ctim));
    }
    ASSERT_EQ(file_stamp(f).modified, 1700000000000);
    ASSERT_EQ(file_stamp(f).size, text.size());

    const auto listed = catalogue.summarize("claude-code", f);
    EXPECT_EQ(listed->summary.first_prompt.find(secret), std::string::npos) << c.name;
    EXPECT_NE(listed->summary.first_prompt.find(redacted), std::string::npos) << c.name;
    const auto opened = catalogue.parse("claude-code", f);
    EXPECT_EQ(opened->events.front().text.find(secret), std::string::npos) << c.name;
    const auto reloaded = catalogue.load(id, false);
    ASSERT_TRUE(reloaded);
    EXPECT_EQ((*reloaded)->find(secret), std::string::npos) << c.name;

    // Growing it afterwards still reads on from where it stopped.
    const auto counters = catalogue.counters();
    append(f, join(claude_lines()));
    const auto grown = catalogue.parse("claude-code", f);
    EXPECT_EQ(catalogue.counters().resumed_parses, counters.resumed_parses + 1) << c.name;
    EXPECT_EQ(catalogue.counters().full_parses, counters.full_parses) << c.name;
    Catalogue scratch;
    EXPECT_EQ(comparable(grown), comparable(scratch.parse("claude-code", f))) << c.name;
  }
}

}  // namespace
}  // namespace zelto
