// Hostile chat files: millions of one-line turns keep the first and the
// newest events, and the counts of everything between.
#include <gtest/gtest.h>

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

TEST(BoundedEvents, KeepsTheFirstAndNewestAndCountsTheRest) {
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
    BoundedEvents bound(2, 3);
    for (std::size_t i = 0; i < c.kinds.size(); ++i) {
      bound.push(c.kinds[i] == 'u' ? EventKind::User : EventKind::Assistant, std::to_string(i), 100);
    }
    ParsedSession p;
    bound.finish(p);
    EXPECT_EQ(texts(p), c.kept) << c.kinds;
    EXPECT_EQ(p.dropped.users, c.dropped_users) << c.kinds;
    EXPECT_EQ(p.dropped.assistants, c.dropped_assistants) << c.kinds;
    EXPECT_EQ(p.dropped.events + p.events.size(), c.kinds.size()) << c.kinds;
  }
}

TEST(BoundedEvents, AHugeChatFileKeepsABoundedSession) {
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
TEST(BoundedEvents, TheCompletedSummaryCountsAndNamesWhatWasDropped) {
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
    BoundedEvents bound(2, 3);
    std::uint32_t users = 0;
    for (std::size_t i = 0; i < c.kinds.size(); ++i) {
      users += c.kinds[i] == 'u';
      bound.push(c.kinds[i] == 'u' ? EventKind::User : EventKind::Assistant, std::to_string(i), 100);
    }
    ParsedSession p;
    bound.finish(p);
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
TEST(BoundedEvents, TheDetailMarksWhereEventsWereLeftOut) {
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
    BoundedEvents bound(2, 3);
    std::uint32_t users = 0;
    for (std::size_t i = 0; i < c.kinds.size(); ++i) {
      users += c.kinds[i] == 'u';
      bound.push(c.kinds[i] == 'u' ? EventKind::User : EventKind::Assistant, std::to_string(i), 100);
    }
    ParsedSession p;
    bound.finish(p);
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
TEST(BoundedEvents, ABoundedChatFileShowsTheGapInItsDetail) {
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

}  // namespace
}  // namespace zelto
