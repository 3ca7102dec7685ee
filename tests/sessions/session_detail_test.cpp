#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "home_fixture.hpp"
#include "sessions/catalogue.hpp"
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

class DetailOfLoad : public TempHome {};

// Loading an unchanged session answers the detail written at its last load,
// the same text; after an append only the new bytes are read and only the
// new events are written, and the text is exactly what writing the whole
// detail of a reading from scratch gives.
TEST_F(DetailOfLoad, LoadingAgainAnswersTheDetailMadeBeforeUntilTheFileGrows) {
  const std::string text = join(claude_lines());
  const fs::path f = write(home / ".claude/projects/p/s.jsonl", text, 1700000000);
  const std::string id = "claude-code|" + f.string();
  // The detail of the file as it is now, read from scratch and written whole.
  const auto from_scratch = [&] {
    Catalogue scratch;
    const auto whole = scratch.parse("claude-code", f);
    return whole ? testing::whole_dump(session_detail_json(*whole)) : std::string();
  };
  const auto first = catalogue.load(id, false);
  ASSERT_TRUE(first);
  const std::string first_text = **first;
  EXPECT_EQ(first_text, from_scratch());
  const auto made = catalogue.counters();
  const auto again = catalogue.load(id, false);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first) << "an unchanged session answers the text it was given before";
  EXPECT_EQ(catalogue.counters().details_made, made.details_made);
  EXPECT_EQ(catalogue.counters().full_parses, made.full_parses);

  // Extended while the test still holds the text before: written anew
  // beside it, which stays as it was.
  append(f, text);
  const auto grown = catalogue.load(id, false);
  ASSERT_TRUE(grown);
  EXPECT_EQ(catalogue.counters().resumed_parses, made.resumed_parses + 1);
  EXPECT_EQ(catalogue.counters().bytes_read, made.bytes_read + text.size());
  EXPECT_EQ(catalogue.counters().details_made, made.details_made + 1);
  EXPECT_EQ(**first, first_text);
  EXPECT_EQ(**grown, from_scratch());
  EXPECT_EQ(testing::loaded_json(grown)["events"].size(), 2 * testing::loaded_json(first)["events"].size());

  // A last line not yet ended, then ended with more after it: each text
  // equals the whole writing of a reading of the same bytes from scratch.
  // From the second on nothing else holds the text before, which is then
  // extended in place.
  const std::vector<std::string> lines = claude_lines();
  for (const std::string& piece : std::vector<std::string>{lines[0], "\n" + lines[1] + "\n" + lines[2], "\n"}) {
    append(f, piece);
    const auto now = catalogue.load(id, false);
    ASSERT_TRUE(now);
    EXPECT_EQ(**now, from_scratch()) << piece;
  }
  EXPECT_EQ(catalogue.counters().full_parses, made.full_parses);
  EXPECT_EQ(catalogue.counters().details_made, made.details_made + 4);
}

// A transcript over the bound on its events marks the gap in its detail:
// one note "N events left out here" where the dropped events stood, counted
// as a note; the summary counts the whole session. Grown by lines that drop
// nothing more, the kept detail is extended and stays exactly what writing
// the whole detail of a reading from scratch gives.
TEST_F(DetailOfLoad, TheDetailOfATranscriptOverItsBoundMarksTheGap) {
  Catalogue::Parts parts;
  parts.session_event_bytes = 64 * 1024;
  Catalogue bounded(parts);
  const auto turn = [](std::size_t i) {
    return R"({"type":"user","timestamp":"2025-03-01T10:00:00Z","message":{"role":"user","content":"p)" +
           std::to_string(i) + "\"}}\n" +
           R"({"type":"assistant","timestamp":"2025-03-01T10:00:01Z","message":{"content":[{"type":"text","text":"a)" +
           std::to_string(i) + "\"}]}}\n";
  };
  constexpr std::size_t kTurns = 3000;
  std::string text;
  for (std::size_t i = 0; i < kTurns; ++i) text += turn(i);
  const fs::path f = write(home / ".claude/projects/p/big.jsonl", text, 1700000000);
  const std::string id = "claude-code|" + f.string();
  const auto from_scratch = [&] {
    Catalogue scratch(parts);
    const auto whole = scratch.parse("claude-code", f);
    return whole ? testing::whole_dump(session_detail_json(*whole)) : std::string();
  };

  const auto loaded = bounded.load(id, false);
  ASSERT_TRUE(loaded);
  const auto session = bounded.parse("claude-code", f);
  const DroppedEvents dropped = session->dropped;
  ASSERT_GT(dropped.events, 0u);
  const Json detail = Json::parse(**loaded);
  const Json& events = detail["events"];
  ASSERT_EQ(events.size(), session->events.size() + 1);
  std::size_t notes = 0;
  for (const auto& e : events) notes += e["kind"] == "note";
  EXPECT_EQ(notes, 1u);
  const Json& note = events[dropped.at];
  EXPECT_EQ(note["kind"], "note");
  EXPECT_EQ(note["text"], std::to_string(dropped.events) + " events left out here");
  EXPECT_FALSE(note.contains("ts"));
  // The note stands between the last event kept before the gap and the
  // first kept after it.
  EXPECT_EQ(events[dropped.at - 1]["text"], session->events[dropped.at - 1].text);
  EXPECT_EQ(events[dropped.at + 1]["text"], session->events[dropped.at].text);
  EXPECT_EQ(detail["summary"]["user_turns"], kTurns);
  EXPECT_EQ(detail["summary"]["assistant_turns"], kTurns);
  EXPECT_EQ(detail["summary"]["tool_calls"], 0);
  EXPECT_EQ(**loaded, from_scratch());

  // A few more lines drop nothing more: the detail is extended.
  const auto before = bounded.counters();
  append(f, turn(kTurns) + turn(kTurns + 1));
  const auto grown = bounded.load(id, false);
  ASSERT_TRUE(grown);
  EXPECT_EQ(bounded.counters().resumed_parses, before.resumed_parses + 1);
  ASSERT_EQ(bounded.parse("claude-code", f)->dropped, dropped);
  EXPECT_EQ(**grown, from_scratch());
  EXPECT_EQ(Json::parse(**grown)["events"].size(), events.size() + 4);
  EXPECT_EQ(Json::parse(**grown)["summary"]["user_turns"], kTurns + 2);
}

// Control characters are one byte held and six written (\u0001): a
// transcript of them keeps its detail within the event bound all the same,
// and the cache of opened sessions counts what it holds, the kept detail
// text included, within its own bound (an opened session's events get half
// of it). Grown, the kept detail is extended to what a whole writing gives.
TEST_F(DetailOfLoad, ADetailOfControlCharactersStaysWithinItsBound) {
  Catalogue::Parts parts;
  parts.event_cache_bytes = 256 * 1024;
  Catalogue bounded(parts);
  const auto turn = [](std::size_t i) {
    const std::string controls(300, '\x01');
    Json user{{"type", "user"},
              {"timestamp", "2025-03-01T10:00:00Z"},
              {"message", {{"role", "user"}, {"content", "p" + std::to_string(i) + controls}}}};
    Json reply{{"type", "assistant"},
               {"timestamp", "2025-03-01T10:00:01Z"},
               {"message", {{"content", Json::array({{{"type", "text"}, {"text", "a" + std::to_string(i) + controls}}})}}}};
    return user.dump() + "\n" + reply.dump() + "\n";
  };
  constexpr std::size_t kTurns = 2000;
  std::string text;
  for (std::size_t i = 0; i < kTurns; ++i) text += turn(i);
  const fs::path f = write(home / ".claude/projects/p/controls.jsonl", text, 1700000000);
  const std::string id = "claude-code|" + f.string();
  const auto from_scratch = [&] {
    Catalogue scratch(parts);
    const auto whole = scratch.parse("claude-code", f);
    return whole ? testing::whole_dump(session_detail_json(*whole)) : std::string();
  };

  const auto loaded = bounded.load(id, false);
  ASSERT_TRUE(loaded);
  const auto session = bounded.parse("claude-code", f);
  ASSERT_GT(session->dropped.events, 0u);
  // The events' written share stays within the session's half of the cache;
  // the rest is the summary, the artifacts and the note of the gap.
  const std::size_t session_bound = parts.event_cache_bytes / 2;
  EXPECT_LE((*loaded)->size(), session_bound + 8 * 1024);
  EXPECT_GT((*loaded)->size(), session_bound / 2);
  const Json detail = Json::parse(**loaded);
  EXPECT_EQ(detail["events"][session->dropped.at]["text"],
            std::to_string(session->dropped.events) + " events left out here");
  EXPECT_EQ(detail["summary"]["user_turns"], kTurns);
  EXPECT_EQ(**loaded, from_scratch());
  // The cache counts the session and the detail kept beside it.
  EXPECT_GE(bounded.event_cache_bytes(), (*loaded)->size() + (*loaded)->size() / 2);
  EXPECT_LE(bounded.event_cache_bytes(), parts.event_cache_bytes + 16 * 1024);

  // Grown by a line that drops nothing more: extended, byte for byte.
  const auto before = bounded.counters();
  append(f, turn(kTurns).substr(0, turn(kTurns).find('\n') + 1));
  const auto grown = bounded.load(id, false);
  ASSERT_TRUE(grown);
  EXPECT_EQ(bounded.counters().resumed_parses, before.resumed_parses + 1);
  if (bounded.parse("claude-code", f)->dropped == session->dropped) {
    EXPECT_EQ(bounded.counters().details_made, before.details_made + 1);
  }
  EXPECT_EQ(**grown, from_scratch());
  EXPECT_LE((*grown)->size(), session_bound + 8 * 1024);
}

}  // namespace
}  // namespace zelto
