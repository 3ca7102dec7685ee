// Hostile chat files: millions of one-line turns keep the first and the
// newest events, and the counts of everything between.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "sessions/readers/chat_export.hpp"
#include "sessions/readers/event_bound.hpp"
#include "sessions/summary.hpp"
#include "sessions/session_detail.hpp"
#include "sessions_json.hpp"

namespace zelto {
namespace {

using testing::session_detail_json;

std::string texts(const ParsedSession& p) {
  std::string out;
  for (const auto& e : p.events) out += (e.kind == EventKind::User ? "u" : "a") + e.text + " ";
  return out;
}

// The turns `kinds` (u: user, a: assistant; turn i has the text i) pushed
// one by one through a bound by count, as a chat export's reader does.
ParsedSession bounded_turns(const std::string& kinds, std::size_t first, std::size_t newest) {
  ParsedSession p;
  EventBound bound(EventBound::turns(first, newest));
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const std::size_t from = p.events.size();
    push_event(p.events, kinds[i] == 'u' ? EventKind::User : EventKind::Assistant, std::nullopt,
               std::to_string(i), 100);
    bound.took(p, from);
  }
  bound.finish(p);
  return p;
}

TEST(EventBoundByCount, KeepsTheFirstAndNewestAndCountsTheRest) {
  struct Case {
    std::string kinds;  // u: user, a: assistant, in order; event i has text i
    std::string kept;
    std::uint64_t dropped_users, dropped_assistants;
  };
  const Case cases[] = {
      {"uuaaa", "u0 u1 a2 a3 a4 ", 0, 0},
      {"uaaaaaaaaaa", "u0 a1 a8 a9 a10 ", 0, 6},
      // The newest prompt fell between: it stays, before the newest events.
      {"uaauaaaaaaaa", "u0 a1 u3 a9 a10 a11 ", 0, 6},
      {"uauauaaaaaaaaaaaaaaa", "u0 a1 u4 a17 a18 a19 ", 1, 13},
      {"uauauaaaaaaauaaaaaaa", "u0 a1 u12 a17 a18 a19 ", 2, 12},
  };
  for (const auto& c : cases) {
    const ParsedSession p = bounded_turns(c.kinds, 2, 3);
    EXPECT_EQ(texts(p), c.kept) << c.kinds;
    EXPECT_EQ(p.dropped.users, c.dropped_users) << c.kinds;
    EXPECT_EQ(p.dropped.assistants, c.dropped_assistants) << c.kinds;
    EXPECT_EQ(p.dropped.events + p.events.size(), c.kinds.size()) << c.kinds;
  }
}

TEST(EventBoundByCount, AHugeChatFileKeepsABoundedSession) {
  constexpr std::size_t kTurns = 200000;
  std::string text;
  text.reserve(kTurns * 12);
  text += "user: the goal\n";
  for (std::size_t i = 1; i < kTurns; ++i) text += i % 2 ? "ai: a\n" : "user: b\n";
  text += "user: the last prompt\n";
  std::string json = "[";
  for (std::size_t i = 0; i < kTurns; ++i) json += R"({"role":"user","content":"a"},)";
  json += R"({"role":"user","content":"last"}])";
  for (const auto& [name, body] : {std::pair{std::string("chat.txt"), text}, std::pair{std::string("chat.json"), json}}) {
    const ParsedSession p = read_chat_export(body, "/chats/" + name, {});
    EXPECT_LE(p.events.size(), kKeptFirstEvents + kKeptNewestEvents + 1) << name;
    EXPECT_EQ(p.events.size() + p.dropped.events, kTurns + 1) << name;
    ASSERT_FALSE(p.events.empty());
    EXPECT_EQ(p.events.front().kind, EventKind::User);
    EXPECT_EQ(p.events.back().text, name == "chat.txt" ? "the last prompt" : "last");
    if (name == "chat.txt") {
      EXPECT_EQ(p.events.front().text, "the goal");
    }
  }
}

// The summary the catalogue completes from a bounded session counts every
// turn and names the first and newest prompts, also when a prompt fell in
// the dropped middle.
TEST(EventBoundByCount, TheCompletedSummaryCountsAndNamesWhatWasDropped) {
  struct Case {
    std::string kinds;  // u: user, a: assistant; event i has text i
    std::string first_prompt, last_prompt;
  };
  const Case cases[] = {
      {"uaauaaaaaaaa", "0", "3"},
      {"aaauaaaaaaaa", "3", "3"},
      {"aaauaauaaaaa", "3", "6"},
      {"uauauaaaaaaauaaaaaau", "0", "19"},
  };
  for (const auto& c : cases) {
    const auto users = static_cast<std::uint32_t>(std::count(c.kinds.begin(), c.kinds.end(), 'u'));
    ParsedSession p = bounded_turns(c.kinds, 2, 3);
    complete_summary(p, "custom", "/chats/chat.txt", Stamp{});
    EXPECT_EQ(p.summary.user_turns, users) << c.kinds;
    EXPECT_EQ(p.summary.assistant_turns, c.kinds.size() - users) << c.kinds;
    EXPECT_EQ(p.summary.first_prompt, c.first_prompt) << c.kinds;
    EXPECT_EQ(p.summary.last_prompt, c.last_prompt) << c.kinds;
  }
}

// The detail of a bounded session marks where events were left out: one
// note "N events left out here" at the gap, which counts as a note (no turn,
// no tool call); the summary still counts every turn of the session.
TEST(EventBoundByCount, TheDetailMarksWhereEventsWereLeftOut) {
  struct Case {
    std::string kinds;  // u: user, a: assistant; event i has text i
    std::string detail;  // the detail's events: kind letter and text; n: the note
  };
  const Case cases[] = {
      {"uuaaa", "u0 u1 a2 a3 a4 "},
      {"uaaaaa", "u0 a1 n1 event left out here a3 a4 a5 "},
      {"uaaaaaaaaaa", "u0 a1 n6 events left out here a8 a9 a10 "},
      {"uaauaaaaaaaa", "u0 a1 n6 events left out here u3 a9 a10 a11 "},
  };
  for (const auto& c : cases) {
    const auto users = static_cast<std::uint32_t>(std::count(c.kinds.begin(), c.kinds.end(), 'u'));
    ParsedSession p = bounded_turns(c.kinds, 2, 3);
    complete_summary(p, "custom", "/chats/chat.txt", Stamp{});
    const Json detail = Json::parse(*write_session_detail(p, 0).text);
    EXPECT_EQ(detail, session_detail_json(p)) << c.kinds;
    std::string got;
    for (const auto& e : detail["events"]) {
      const std::string kind = e["kind"];
      got += (kind == "note" ? std::string("n") : kind.substr(0, 1)) + e["text"].get<std::string>() + " ";
    }
    EXPECT_EQ(got, c.detail) << c.kinds;
    EXPECT_EQ(detail["summary"]["user_turns"], users) << c.kinds;
    EXPECT_EQ(detail["summary"]["assistant_turns"], c.kinds.size() - users) << c.kinds;
    EXPECT_EQ(detail["summary"]["tool_calls"], 0) << c.kinds;
  }
}

// A chat file past the bound: its events 1999 and 2000 no longer run on,
// the note stands between them.
TEST(EventBoundByCount, ABoundedChatFileShowsTheGapInItsDetail) {
  constexpr std::size_t kTurns = 50000;
  std::string text;
  for (std::size_t i = 0; i < kTurns; ++i) text += (i % 2 ? "ai: a" : "user: u") + std::to_string(i) + "\n";
  const ParsedSession p = read_chat_export(text, "/chats/chat.txt", {});
  ASSERT_GT(p.dropped.events, 0u);
  const Json events = Json::parse(*write_session_detail(p, 0).text)["events"];
  ASSERT_EQ(events.size(), p.events.size() + 1);
  EXPECT_EQ(events[kKeptFirstEvents - 1]["text"], "a" + std::to_string(kKeptFirstEvents - 1));
  EXPECT_EQ(events[kKeptFirstEvents]["kind"], "note");
  EXPECT_EQ(events[kKeptFirstEvents]["text"], std::to_string(p.dropped.events) + " events left out here");
  EXPECT_EQ(events.back()["text"], "a" + std::to_string(kTurns - 1));
  std::size_t notes = 0;
  for (const auto& e : events) notes += e["kind"] == "note";
  EXPECT_EQ(notes, 1u);
  EXPECT_EQ(p.events.size() + p.dropped.events, kTurns);
}

// A session of `n` prompts "t00", "t01"…, which all cost the same.
ParsedSession prompts(std::size_t n) {
  ParsedSession p;
  for (std::size_t i = 0; i < n; ++i) {
    push_event(p.events, EventKind::User, std::nullopt, (i < 10 ? "t0" : "t") + std::to_string(i), 100);
  }
  return p;
}

std::string kept(const ParsedSession& p) {
  std::string out;
  for (const auto& e : p.events) out += e.text + " ";
  return out;
}

// By bytes, piece by piece as the lines readers feed it: the first events
// take at most a quarter of the bound, and once the events take more than
// the bound the middle goes, oldest first, down to three quarters.
TEST(EventBoundByBytes, KeepsTheFirstQuarterAndTheNewest) {
  struct Case {
    std::vector<std::size_t> pieces;  // how many events each piece brings
    std::string kept;
    std::size_t at;
  };
  const Case cases[] = {
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, "t00 t01 t05 t06 t07 t08 t09 ", 2},
      {{2, 2, 2, 2, 2}, "t00 t01 t06 t07 t08 t09 ", 2},
      // A first piece larger than the room of the first events keeps none.
      {{3, 1, 1, 1, 1, 1, 1, 1}, "t03 t04 t05 t06 t07 t08 t09 ", 0},
      // A piece over the bound by itself loses its oldest events.
      {{10}, "t04 t05 t06 t07 t08 t09 ", 0},
  };
  const std::size_t c = event_cost(prompts(1).events[0]);
  for (const auto& k : cases) {
    const ParsedSession all = prompts(10);
    ParsedSession p;
    EventBound bound(EventBound::lines(8 * c));
    std::size_t next = 0;
    for (std::size_t n : k.pieces) {
      const std::size_t from = p.events.size();
      for (std::size_t i = 0; i < n; ++i) p.events.push_back(all.events[next++]);
      bound.took(p, from);
    }
    const std::string name = ::testing::PrintToString(k.pieces);
    EXPECT_EQ(kept(p), k.kept) << name;
    EXPECT_EQ(p.dropped.at, k.at) << name;
    EXPECT_EQ(p.dropped.events + p.events.size(), 10u) << name;
  }
}

// A session read whole is bounded once: its first events take at most a
// quarter of the bound, the newest the rest, and a gap its reader left
// stays the one gap, widened on both sides, with the prompts dropped in
// front of it counted before the reader's and those behind it after.
TEST(EventBoundFit, KeepsTheFirstQuarterAndTheNewestAroundOneGap) {
  struct Case {
    const char* name;
    std::size_t events, budget;               // the budget in events' costs
    std::optional<std::size_t> reader_gap;    // where the reader dropped three (two prompts)
    std::string kept;
    std::size_t at;
    std::uint64_t dropped, users;
    std::string first_user, last_user;
  };
  const Case cases[] = {
      {"under the bound", 20, 20, std::nullopt, "t00 t01 t02 t03 t04 t05 t06 t07 t08 t09 t10 t11 t12 t13 t14 t15 t16 t17 t18 t19 ",
       0, 0, 0, "", ""},
      {"no gap", 20, 8, std::nullopt, "t00 t01 t14 t15 t16 t17 t18 t19 ", 2, 12, 12, "t02", "t13"},
      {"the gap inside the first events' room", 20, 8, 1, "t00 t13 t14 t15 t16 t17 t18 t19 ", 1, 15, 14,
       "reader's first", "t12"},
      {"the gap past the room", 20, 8, 5, "t00 t01 t14 t15 t16 t17 t18 t19 ", 2, 15, 14, "t02", "t13"},
      {"nothing dropped behind the gap", 8, 7, 5, "t00 t05 t06 t07 ", 1, 7, 6, "t01", "reader's last"},
      {"the newest alone is over the bound", 20, 0, std::nullopt, "t19 ", 0, 19, 19, "t00", "t18"},
  };
  const std::size_t c = event_cost(prompts(1).events[0]);
  for (const auto& k : cases) {
    ParsedSession p = prompts(k.events);
    if (k.reader_gap) {
      p.dropped.at = *k.reader_gap;
      p.dropped.events = 3;
      p.dropped.users = 2;
      p.dropped.first_user = "reader's first";
      p.dropped.last_user = "reader's last";
    }
    EventBound::fit(p, k.budget * c);
    EXPECT_EQ(kept(p), k.kept) << k.name;
    EXPECT_EQ(p.dropped.at, k.at) << k.name;
    EXPECT_EQ(p.dropped.events, k.dropped) << k.name;
    EXPECT_EQ(p.dropped.users, k.users) << k.name;
    EXPECT_EQ(p.dropped.first_user, k.first_user) << k.name;
    EXPECT_EQ(p.dropped.last_user, k.last_user) << k.name;
  }
}

}  // namespace
}  // namespace zelto
