#include <gtest/gtest.h>

#include <barrier>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "home_fixture.hpp"
#include "sessions/catalogue.hpp"
#include "sessions/parse_cache.hpp"
#include "sessions/search.hpp"
#include "sessions/session_detail.hpp"
#include "sessions_json.hpp"
#include "transcripts.hpp"

namespace zelto {
namespace {

using testing::TempHome;
using testing::session_detail_json;
using testing::claude_lines;
using testing::codex_lines;
using testing::comparable;
using testing::join;
using testing::listed_part;

class ParseCache : public TempHome {};

TEST_F(ParseCache, ReadsAnUnchangedFileOnceAndAGrownFileAgain) {
  const fs::path f = write(home / "a.jsonl", join(codex_lines()), 1700000000);
  const auto before = catalogue.counters();
  const auto first = catalogue.parse("codex", f);
  const auto second = catalogue.parse("codex", f);
  EXPECT_EQ(first, second);  // the same shared session
  EXPECT_EQ(catalogue.counters().full_parses - before.full_parses, 1u);
  append(f, join(codex_lines()));
  const auto third = catalogue.parse("codex", f);
  EXPECT_NE(third, first);
  EXPECT_EQ(third->summary.user_turns, 80u);
  EXPECT_FALSE(catalogue.parse("codex", home / "missing.jsonl"));
  EXPECT_FALSE(catalogue.parse("cursor", f));  // no reader for it in this build
}

TEST_F(ParseCache, KeyedBySourceAndPath) {
  const fs::path f = write(home / "a.jsonl", join(codex_lines()));
  const auto as_codex = catalogue.parse("codex", f);
  const auto as_claude = catalogue.parse("claude-code", f);
  ASSERT_TRUE(as_codex && as_claude);
  EXPECT_EQ(as_codex->summary.id, "codex|" + f.string());
  EXPECT_EQ(as_claude->summary.id, "claude-code|" + f.string());
  EXPECT_EQ(catalogue.parse("codex", f)->summary.source, "codex");
}

// Summaries are kept for every session ever listed: the Aider histories in
// the working folders of sessions the list no longer shows are still found.
TEST_F(ParseCache, AnAiderHistoryIsFoundThroughAnOlderSessionsFolder) {
  const fs::path project = root / "proj";
  fs::create_directories(project);
  const fs::path older = write(home / ".claude/projects/p/older.jsonl",
                               R"({"type":"user","cwd":")" + project.string() +
                                   R"(","timestamp":"2025-03-01T10:00:00Z","message":{"role":"user","content":"hello"}})" +
                                   "\n" + std::string(300, '\n'),
                               1700000000);
  Catalogue catalogue;
  const auto sources = [&] {
    std::set<std::string> out;
    for (const auto& s : catalogue.list_summaries()) out.insert(s.source);
    return out;
  };
  EXPECT_EQ(sources(), std::set<std::string>{"claude-code"});
  // The Claude Code session leaves the list, and only then does the project
  // get an Aider history: its folder is still known.
  fs::remove(older);
  EXPECT_TRUE(sources().empty());
  write(project / ".aider.chat.history.md",
        "# aider chat started at 2025-03-01 10:00:00\n\n#### fix the parser please\n\nDone, the parser is fixed now.\n" +
            std::string(200, ' ') + "\n");
  EXPECT_EQ(sources(), std::set<std::string>{"aider"});
  // Listing holds no session with its events, whatever its source.
  EXPECT_EQ(catalogue.opened_sessions(), 0u);
}

// The sessions held with their events are bounded by bytes: the least
// recently used leaves first and is read again, to the same detail.
TEST_F(ParseCache, TheEventCacheEvictsAndReloadsToTheSameDetail) {
  const fs::path project = home / ".claude/projects/p";
  std::vector<fs::path> files;
  for (int i = 0; i < 3; ++i) files.push_back(write(project / ("s" + std::to_string(i) + ".jsonl"), join(claude_lines()), 1700000000 + i));
  Catalogue::Parts parts;
  Catalogue probe;
  const std::size_t one = [&] {
    EXPECT_TRUE(probe.load("claude-code|" + files[0].string(), false));
    return probe.event_cache_bytes();
  }();
  ASSERT_GT(one, 0u);
  parts.event_cache_bytes = 2 * one + one / 2;  // room for two sessions
  Catalogue catalogue(std::move(parts));
  const auto detail = [&](int i) {
    auto d = catalogue.load("claude-code|" + files[i].string(), false);
    EXPECT_TRUE(d) << (d ? "" : d.error());
    return testing::loaded_json(d);
  };
  const Json first = detail(0);
  detail(1);
  EXPECT_EQ(catalogue.opened_sessions(), 2u);
  const auto reads = catalogue.counters().full_parses;
  detail(0);  // used again: now the most recent
  EXPECT_EQ(catalogue.counters().full_parses, reads);
  detail(2);  // the third goes over the bound: session 1 leaves
  EXPECT_EQ(catalogue.opened_sessions(), 2u);
  EXPECT_LE(catalogue.event_cache_bytes(), 2 * one + one / 2);
  detail(0);
  EXPECT_EQ(catalogue.counters().full_parses, reads + 1);
  detail(1);  // read again
  EXPECT_EQ(catalogue.counters().full_parses, reads + 2);
  EXPECT_EQ(detail(0), first);
  Json again = detail(1);
  Json expected = first;
  expected["summary"]["id"] = "claude-code|" + files[1].string();
  expected["summary"]["path"] = files[1].string();
  expected["summary"]["updated"] = again["summary"]["updated"];
  EXPECT_EQ(again, expected);
}

// A transcript whose last line is still being written but reads whole is
// read twice over: the kept reader stops at the last complete line, and a
// copy of it reads that line too and gives the session. Both hold the
// events, and the bound on sessions held with events counts both.
TEST_F(ParseCache, TheEventsOfTheReaderKeptBesideTheSessionAreCounted) {
  const std::string lines = join(claude_lines());
  const fs::path whole = write(home / ".claude/projects/p/whole.jsonl", lines, 1700000000);
  const fs::path unfinished = write(home / ".claude/projects/p/unfinished.jsonl", lines.substr(0, lines.size() - 1), 1700000000);
  const auto held = [&](const fs::path& f) {
    Catalogue catalogue;
    const auto session = catalogue.parse("claude-code", f);
    EXPECT_TRUE(session);
    return std::pair(catalogue.event_cache_bytes(), session ? session->events.size() : 0);
  };
  const auto [one, events] = held(whole);
  const auto [both, same_events] = held(unfinished);
  ASSERT_EQ(same_events, events);
  ASSERT_GT(events, 40u);
  // Everything but the last line's events, twice.
  EXPECT_GT(both, 2 * one - one / 10);
  EXPECT_LT(both, 2 * one);
}

// Search keeps each session's texts, not its events: a warm search reads no
// transcript however small the bound on sessions held with events.
TEST_F(ParseCache, AWarmSearchReadsNoTranscriptWhateverTheEventBound) {
  const fs::path project = home / ".claude/projects/p";
  for (int i = 0; i < 3; ++i) write(project / ("s" + std::to_string(i) + ".jsonl"), join(claude_lines()), 1700000000 + i);
  Catalogue::Parts parts;
  parts.event_cache_bytes = 1;
  Catalogue catalogue(std::move(parts));
  const auto first = search_sessions(catalogue, "prompt 7");
  ASSERT_EQ(first.size(), 3u);
  const auto reads = catalogue.counters();
  const auto again = search_sessions(catalogue, "prompt 7");
  EXPECT_EQ(catalogue.counters().full_parses, reads.full_parses);
  EXPECT_EQ(catalogue.counters().bytes_read, reads.bytes_read);
  ASSERT_EQ(again.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(search_hit_json(again[i]), search_hit_json(first[i]));
    const auto whole = catalogue.parse("claude-code", again[i].id.substr(again[i].id.find('|') + 1));
    ASSERT_TRUE(whole);
    EXPECT_EQ(search_hit_json(*search_session(*whole, query_words("prompt 7"))), search_hit_json(again[i]));
  }
}

// A session read whole is held to the same bound as one read by lines:
// its first and newest events stay, the gap its reader left widens to take
// the events between, and the summary counts and prompts stay those of the
// whole session.
TEST_F(ParseCache, ASessionReadWholeIsHeldToTheBoundWrittenOut) {
  const auto read = [](const std::string&) -> tl::expected<ParsedSession, std::string> {
    ParsedSession p;
    const std::string controls(200, '\x02');
    for (int i = 0; i < 3000; ++i) {
      push_event(p.events, i % 2 ? EventKind::Assistant : EventKind::User, std::nullopt,
                 "t" + std::to_string(i) + controls, 10000);
    }
    // The reader left a gap of its own after its first ten events.
    p.dropped.at = 10;
    p.dropped.events = 5;
    p.dropped.users = 5;
    p.dropped.first_user = "dropped first";
    p.dropped.last_user = "dropped last";
    return p;
  };
  SessionSource row;
  row.id = "whole";
  row.read = read;
  const fs::path f = write(home / "whole.json", "{}");
  Catalogue::Parts parts;
  parts.sources = {row};
  parts.session_event_bytes = 64 * 1024;
  Catalogue bounded(parts);
  parts.session_event_bytes = std::size_t{1} << 30;
  Catalogue unbounded(parts);
  const auto small = bounded.parse("whole", f);
  const auto all = unbounded.parse("whole", f);
  ASSERT_TRUE(small && all);
  ASSERT_EQ(all->events.size(), 3000u);
  std::size_t cost = 0;
  for (const auto& e : small->events) cost += event_cost(e);
  EXPECT_LE(cost, std::size_t{64} * 1024);
  EXPECT_GT(cost, 32 * 1024);
  EXPECT_EQ(small->events.size() + small->dropped.events, 3005u);
  EXPECT_LE(small->dropped.at, 10u);
  EXPECT_EQ(small->events.back().text, all->events.back().text);
  EXPECT_EQ(small->events.front().text, all->events.front().text);
  EXPECT_EQ(small->summary.user_turns, all->summary.user_turns);
  EXPECT_EQ(small->summary.assistant_turns, all->summary.assistant_turns);
  EXPECT_EQ(small->summary.first_prompt, all->summary.first_prompt);
  EXPECT_EQ(small->summary.last_prompt, all->summary.last_prompt);
  const Json detail = session_detail_json(*small);
  EXPECT_LE(testing::whole_dump(detail["events"]).size(), 64u * 1024);
  EXPECT_EQ(detail["events"][small->dropped.at]["text"],
            std::to_string(small->dropped.events) + " events left out here");
}

// A transcript larger than what one reading may read (a sparse file of a
// GiB, which costs no disk) is read that far: its start and its end, listed
// with the prompts read, and its summary says how much was read, in the
// list and in the detail. A file that grows is read on from its end; the
// bytes passed over stay unread, and the summary keeps saying so.
TEST_F(ParseCache, OneReadingReadsATranscriptOnlyAsFarAsItsBound) {
  Catalogue::Parts parts;
  parts.session_read_bytes = 512 * 1024;
  Catalogue bounded(parts);
  const fs::path sparse = write(home / ".claude/projects/p/sparse.jsonl", join(claude_lines()), 1700000000);
  ASSERT_EQ(::truncate(sparse.c_str(), off_t{1} << 30), 0);
  set_mtime(sparse, 1700000000);
  const auto listed = bounded.list_summaries();
  ASSERT_EQ(listed.size(), 1u);
  ASSERT_TRUE(listed[0].listing);
  // A piece of the start (256 KiB) and the last 384 KiB.
  EXPECT_EQ(*listed[0].listing, "incomplete: 0.6 MiB of 1.0 GiB read");
  EXPECT_GT(listed[0].user_turns, 0u);
  EXPECT_LT(bounded.counters().bytes_read, std::uint64_t{1} << 20);
  const Json detail = testing::loaded_json(bounded.load("claude-code|" + sparse.string(), false));
  EXPECT_EQ(detail["summary"]["listing"], "incomplete: 0.6 MiB of 1.0 GiB read");
  EXPECT_LT(bounded.counters().bytes_read, std::uint64_t{2} << 20);
  fs::remove(sparse);

  // Lines past the bound: the reading keeps the first and the newest, and
  // each reading after a change reads on from the end it reached.
  std::string text;
  while (text.size() < (std::size_t{5} << 18)) text += join(claude_lines());
  const fs::path f = write(home / ".claude/projects/p/long.jsonl", text, 1700000000);
  const auto first = bounded.parse("claude-code", f);
  ASSERT_TRUE(first && first->summary.listing);
  EXPECT_EQ(first->summary.listing->rfind("incomplete: 0.", 0), 0u) << *first->summary.listing;
  const auto all = catalogue.parse("claude-code", f);
  ASSERT_TRUE(all);
  EXPECT_EQ(first->summary.first_prompt, all->summary.first_prompt);
  EXPECT_EQ(first->summary.last_prompt, all->summary.last_prompt);
  EXPECT_EQ(first->events.back().text, all->events.back().text);
  append(f, join(claude_lines()));
  const auto grown = bounded.parse("claude-code", f);
  const auto grown_all = catalogue.parse("claude-code", f);
  ASSERT_TRUE(grown && grown_all);
  EXPECT_EQ(bounded.counters().resumed_parses, 1u);
  EXPECT_TRUE(grown->summary.listing);
  EXPECT_EQ(grown->events.back().text, grown_all->events.back().text);
  EXPECT_EQ(grown->summary.last_prompt, grown_all->summary.last_prompt);
}

// A transcript larger than one reading reads keeps its start and its end,
// which a hand-off needs: the first request, a note where the bytes between
// were passed over unread, and the newest lines, with the summary saying
// how much was read.
TEST_F(ParseCache, ATranscriptOverTheBoundKeepsItsStartAndItsEnd) {
  Catalogue::Parts parts;
  parts.session_read_bytes = 1024 * 1024;
  Catalogue bounded(parts);
  const std::string filler = R"({"type":"assistant","timestamp":"2025-03-01T10:00:01Z","message":{"role":"assistant","content":[{"type":"text","text":")" +
                             std::string(2000, 'a') + R"("}]}})" "\n";
  std::string text = R"({"type":"user","timestamp":"2025-03-01T10:00:00Z","message":{"role":"user","content":"the first request"}})" "\n";
  while (text.size() < (std::size_t{8} << 20)) text += filler;
  text += R"({"type":"user","timestamp":"2025-03-01T11:00:00Z","message":{"role":"user","content":"the newest request"}})" "\n";
  const fs::path f = write(home / ".claude/projects/p/long.jsonl", text, 1700000000);
  const auto s = bounded.parse("claude-code", f);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->summary.first_prompt, "the first request");
  EXPECT_EQ(s->summary.last_prompt, "the newest request");
  ASSERT_TRUE(s->summary.listing);
  EXPECT_EQ(s->summary.listing->rfind("incomplete: 1.", 0), 0u) << *s->summary.listing;
  EXPECT_NE(s->summary.listing->find(" of 8.0 MiB read"), std::string::npos) << *s->summary.listing;
  // The note stands between the start and the end.
  std::size_t note = 0;
  for (std::size_t i = 0; i < s->events.size(); ++i) {
    if (s->events[i].text.find("of the transcript left out here (not read)") != std::string::npos) note = i;
  }
  EXPECT_GT(note, 0u);
  EXPECT_LT(note + 1, s->events.size());
  EXPECT_LT(bounded.counters().bytes_read, std::uint64_t{2} << 20);
  // A line appended later is read on from the end, with the note kept.
  append(f, R"({"type":"user","timestamp":"2025-03-01T12:00:00Z","message":{"role":"user","content":"one more"}})" "\n");
  const auto grown = bounded.parse("claude-code", f);
  ASSERT_TRUE(grown && grown->summary.listing);
  EXPECT_EQ(grown->summary.last_prompt, "one more");
  EXPECT_EQ(grown->summary.first_prompt, "the first request");
}

TEST_F(ParseCache, CallersThatMissTogetherShareOneRead) {
  std::string big;
  while (big.size() < (std::size_t{8} << 20)) big += join(claude_lines());
  const fs::path f = write(home / "big.jsonl", big);
  constexpr int kCallers = 12;
  std::barrier start(kCallers);
  std::vector<ParsedSessionPtr> got(kCallers);
  const auto before = catalogue.counters();
  std::vector<std::thread> threads;
  for (int i = 0; i < kCallers; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      got[i] = catalogue.parse("claude-code", f);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(catalogue.counters().full_parses - before.full_parses, 1u);
  for (const auto& g : got) EXPECT_EQ(g, got[0]);
}

// A session read whole is read once by callers that miss it together: two
// lists, a load and then a list, or a list and then a load. The first
// caller's reader blocks until the second is either inside the reader too
// or waiting for the first one's reading; a load that waited on a list's
// reading keeps its events, so loading it again reads nothing.
TEST_F(ParseCache, CallersOfASessionReadWholeShareOneRead) {
  using Depth = zelto::ParseCache::ReadFor;
  struct Case {
    const char* name;
    std::optional<Depth> first, second;  // nothing: the list's whole summary
  };
  const Case cases[] = {
      {"two lists", std::nullopt, std::nullopt},
      {"a load, then a list", Depth::Opening, std::nullopt},
      {"a list, then a load", std::nullopt, Depth::Opening},
  };
  const fs::path f = write(home / "whole.json", "{}");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::mutex mu;
    std::condition_variable changed;
    int reads = 0;
    bool waiting = false, released = false;
    SessionSource row;
    row.id = "whole";
    row.read = [&](const std::string&) -> tl::expected<ParsedSession, std::string> {
      std::unique_lock lock(mu);
      ++reads;
      changed.notify_all();
      changed.wait(lock, [&] { return released; });
      ParsedSession p;
      push_event(p.events, EventKind::User, std::nullopt, "the request", 1000);
      push_event(p.events, EventKind::Assistant, std::nullopt, "the answer", 2000);
      p.summary.user_turns = 1;
      p.summary.first_prompt = "the request";
      return p;
    };
    zelto::ParseCache cache(zelto::ParseCache::Bounds{});
    cache.waiting = [&](const SessionKey&) {
      std::lock_guard lock(mu);
      waiting = true;
      changed.notify_all();
    };
    const SessionKey key{row.id, f.string()};
    const Stamp stamp = file_stamp(f);
    const auto now = std::chrono::steady_clock::now();
    const auto call = [&](std::optional<Depth> depth) {
      return depth ? cache.lookup(row, key, f, *depth, stamp, now) : cache.whole_summary(row, key, f, stamp, now);
    };
    ParsedSessionPtr got[2];
    std::thread first([&] { got[0] = call(c.first); });
    {
      std::unique_lock lock(mu);
      changed.wait(lock, [&] { return reads == 1; });
    }
    std::thread second([&] { got[1] = call(c.second); });
    {
      std::unique_lock lock(mu);
      changed.wait(lock, [&] { return reads == 2 || waiting; });
      released = true;
      changed.notify_all();
    }
    first.join();
    second.join();
    EXPECT_EQ(reads, 1);
    for (const auto& g : got) {
      ASSERT_TRUE(g);
      EXPECT_EQ(g->summary.first_prompt, "the request");
    }
    if (c.second == Depth::Opening) {
      EXPECT_EQ(got[1]->events.size(), 2u);
      EXPECT_EQ(cache.lookup(row, key, f, Depth::Opening, stamp, now), got[1]);
      EXPECT_EQ(reads, 1);
    }
    // Listed again unchanged, it is served from the hold.
    EXPECT_TRUE(cache.whole_summary(row, key, f, stamp, now));
    EXPECT_EQ(reads, 1);
  }
}

// A reading that could not be kept (out of memory) answers as unreadable,
// and the session's next lookup reads it again, at either depth.
TEST_F(ParseCache, AReadingThatCouldNotBeKeptLeavesItsKeyReadable) {
  const fs::path f = write(home / "a.jsonl", join(claude_lines()), 1700000000);
  const std::vector<SessionSource> table = default_sources();
  const SessionSource& row = table[0];
  ASSERT_EQ(row.id, "claude-code");
  const SessionKey key{row.id, f.string()};
  const Stamp stamp = file_stamp(f);
  for (const auto depth : {zelto::ParseCache::ReadFor::List, zelto::ParseCache::ReadFor::Opening}) {
    zelto::ParseCache cache(zelto::ParseCache::Bounds{});
    int failures = 1;
    cache.keeping = [&](const SessionKey& k) {
      EXPECT_EQ(k, key);
      if (failures > 0 && failures--) throw std::bad_alloc();
    };
    const auto now = std::chrono::steady_clock::now();
    ParsedSessionPtr first, second, third;
    EXPECT_NO_THROW(first = cache.lookup(row, key, f, depth, stamp, now));
    EXPECT_FALSE(first);
    EXPECT_NO_THROW(second = cache.lookup(row, key, f, depth, stamp, now));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->summary.id, "claude-code|" + f.string());
    EXPECT_EQ(cache.counters().full_parses, 2u);
    // Kept this time: the next lookup is served from the slot.
    EXPECT_NO_THROW(third = cache.lookup(row, key, f, depth, stamp, now));
    EXPECT_EQ(third, second);
    EXPECT_EQ(cache.counters().full_parses, 2u);
  }
}


// The kept detail may be extended only while every condition holds: a
// detail is kept, every reading since went on from the one before, the
// session has the same gap of dropped events at the same place, and it
// still holds every event the detail keeps as written.
TEST(KeptDetailRule, ExtendedOnlyWhileEveryConditionHolds) {
  KeptDetail kept;
  kept.written.text = OwnedShared<std::string>("{}");
  kept.written.lasting = 5;
  kept.dropped = 3;
  kept.gap_at = 2;
  kept.grown_by_lines = true;
  ParsedSession grown;
  grown.events.resize(6);
  grown.dropped.events = 3;
  grown.dropped.at = 2;
  EXPECT_TRUE(kept.extendable_to(grown));
  grown.events.resize(5);
  EXPECT_TRUE(kept.extendable_to(grown)) << "as many events as the detail keeps";

  // With nothing dropped there is no gap in the text: the reader's mark of
  // where a gap would start moves on with every event read, and a session
  // that only grew is still extended.
  KeptDetail whole = kept;
  whole.dropped = 0;
  whole.gap_at = 5;
  ParsedSession longer;
  longer.events.resize(9);
  longer.dropped.at = 9;
  EXPECT_TRUE(whole.extendable_to(longer)) << "nothing dropped, the session grew";
  longer.dropped.events = 1;
  EXPECT_FALSE(whole.extendable_to(longer)) << "the grown session dropped events";

  struct Case {
    const char* name;
    std::function<void(KeptDetail&, ParsedSession&)> change;
  };
  const Case cases[] = {
      {"no detail kept", [](KeptDetail& k, ParsedSession&) { k.written.text.reset(); }},
      {"a reading since did not go on from the one before", [](KeptDetail& k, ParsedSession&) { k.grown_by_lines = false; }},
      {"more events dropped", [](KeptDetail&, ParsedSession& s) { s.dropped.events = 4; }},
      {"the gap moved", [](KeptDetail&, ParsedSession& s) { s.dropped.at = 3; }},
      {"fewer events than the detail keeps", [](KeptDetail&, ParsedSession& s) { s.events.resize(4); }},
  };
  for (const Case& c : cases) {
    KeptDetail k = kept;
    ParsedSession s = grown;
    c.change(k, s);
    EXPECT_FALSE(k.extendable_to(s)) << c.name;
  }
}

// The kept detail is the detail of the session it was made from only, not
// of another session, even one at the same address after it was freed.
TEST(KeptDetailRule, ServesOnlyTheSessionItWasMadeFrom) {
  KeptDetail kept;
  kept.written.text = OwnedShared<std::string>("{}");
  auto session = std::make_shared<const ParsedSession>();
  kept.made_from = session;
  EXPECT_TRUE(kept.serves(session));
  EXPECT_FALSE(kept.serves(std::make_shared<const ParsedSession>()));
  EXPECT_FALSE(kept.serves(nullptr));
  session.reset();
  EXPECT_FALSE(kept.serves(std::make_shared<const ParsedSession>()));
  EXPECT_FALSE(kept.serves(nullptr));
  KeptDetail none;
  EXPECT_FALSE(none.serves(nullptr));
}

}  // namespace
}  // namespace zelto
