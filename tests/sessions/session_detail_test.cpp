#include <gtest/gtest.h>

#include <fstream>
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

// A transcript in the Claude Code projects folder, read by catalogues made
// of `parts`.
struct Transcript {
  Catalogue::Parts parts;
  fs::path file;
  std::string id;

  // The detail of the file as it is now, read from scratch and serialized
  // whole: what every detail the catalogue gives of it must equal.
  std::string from_scratch() const {
    Catalogue scratch(parts);
    const auto whole = scratch.parse("claude-code", file);
    return whole ? testing::whole_dump(session_detail_json(*whole)) : std::string();
  }
};

class DetailOfLoad : public TempHome {
 protected:
  // Writes `turns` turns, each the lines `turn` makes, as the transcript `name`.
  Transcript transcript(const std::string& name, const Catalogue::Parts& parts, std::size_t turns,
                        const std::function<std::string(std::size_t)>& turn) {
    std::string text;
    for (std::size_t i = 0; i < turns; ++i) text += turn(i);
    const fs::path f = write(home / ".claude/projects/p" / name, text, 1700000000);
    return {parts, f, "claude-code|" + f.string()};
  }
};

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
  EXPECT_EQ(made.details_extended, 0u) << "the first detail is written";
  EXPECT_EQ(catalogue.counters().full_parses, made.full_parses);

  // Extended while the test still holds the text before: written anew
  // beside it, which stays as it was.
  append(f, text);
  const auto grown = catalogue.load(id, false);
  ASSERT_TRUE(grown);
  EXPECT_EQ(catalogue.counters().resumed_parses, made.resumed_parses + 1);
  EXPECT_EQ(catalogue.counters().bytes_read, made.bytes_read + text.size());
  EXPECT_EQ(catalogue.counters().details_made, made.details_made + 1);
  EXPECT_EQ(catalogue.counters().details_extended, 1u) << "the grown session's detail is extended";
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
  EXPECT_EQ(catalogue.counters().details_extended, 4u) << "every detail after the first is extended";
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
  const Transcript t = transcript("big.jsonl", parts, kTurns, turn);
  const fs::path& f = t.file;
  const std::string& id = t.id;
  const auto from_scratch = [&] { return t.from_scratch(); };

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
  EXPECT_EQ(bounded.counters().details_extended, before.details_extended + 1) << "extended across the gap";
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
  const Transcript t = transcript("controls.jsonl", parts, kTurns, turn);
  const fs::path& f = t.file;
  const std::string& id = t.id;
  const auto from_scratch = [&] { return t.from_scratch(); };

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
  EXPECT_EQ(bounded.counters().details_made, before.details_made + 1);
  if (bounded.parse("claude-code", f)->dropped == session->dropped) {
    EXPECT_EQ(bounded.counters().details_extended, before.details_extended + 1) << "nothing more dropped";
  } else {
    EXPECT_EQ(bounded.counters().details_extended, before.details_extended) << "more dropped";
  }
  EXPECT_EQ(**grown, from_scratch());
  EXPECT_LE((*grown)->size(), session_bound + 8 * 1024);
}


// A turn of a long transcript: a user's prompt and the answer.
std::string long_turn(std::size_t i) {
  return R"({"type":"user","timestamp":"2025-03-01T10:00:00Z","message":{"role":"user","content":"p)" +
         std::to_string(i) + "\"}}\n" +
         R"({"type":"assistant","timestamp":"2025-03-01T10:00:01Z","message":{"content":[{"type":"text","text":"a)" +
         std::to_string(i) + "\"}]}}\n";
}

// Bounds under which 3000 long turns drop events, and two more drop none.
Catalogue::Parts dropping_parts() {
  Catalogue::Parts parts;
  parts.session_event_bytes = 64 * 1024;
  return parts;
}

// A transcript replaced by another that differs early on, grown by lines
// that drop nothing more, is read from its start: the kept detail is
// written anew, not extended.
TEST_F(DetailOfLoad, AReadingFromTheStartWritesTheDetailAnew) {
  Catalogue bounded(dropping_parts());
  const Transcript t = transcript("replaced.jsonl", dropping_parts(), 3000, long_turn);
  ASSERT_TRUE(bounded.load(t.id, false));
  const DroppedEvents dropped = bounded.parse("claude-code", t.file)->dropped;
  ASSERT_GT(dropped.events, 0u);
  std::string other;
  for (std::size_t i = 0; i < 3002; ++i) other += long_turn(i);
  other.replace(other.find("\"p0\""), 4, "\"pX\"");
  write(t.file, other, 1700000001);
  const auto before = bounded.counters();
  const auto loaded = bounded.load(t.id, false);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(bounded.counters().resumed_parses, before.resumed_parses);
  EXPECT_EQ(bounded.counters().full_parses, before.full_parses + 1);
  ASSERT_EQ(bounded.parse("claude-code", t.file)->dropped, dropped);
  EXPECT_NE((*loaded)->find("\"pX\""), std::string::npos);
  EXPECT_EQ(**loaded, t.from_scratch());
  EXPECT_EQ(bounded.counters().details_made, before.details_made + 1);
  EXPECT_EQ(bounded.counters().details_extended, before.details_extended) << "written anew";
}

// A source whose side files change the session after its reader (here: a
// side file names the first event) has its detail written anew on every
// reading, even one that goes on from the last and drops nothing more.
TEST_F(DetailOfLoad, ASessionWithSideFilesHasItsDetailWrittenAnew) {
  Catalogue::Parts parts = dropping_parts();
  for (auto& row : parts.sources) {
    if (row.id != "claude-code") continue;
    row.finish = [](const fs::path& path, ParsedSession& s) {
      std::string name;
      std::getline(std::ifstream(path.parent_path() / "side.txt"), name);
      if (!s.events.empty()) s.events.front().text = name;
    };
  }
  Catalogue with_side_files(parts);
  const Transcript t = transcript("sided.jsonl", parts, 3000, long_turn);
  write(t.file.parent_path() / "side.txt", "first\n");
  const auto first = with_side_files.load(t.id, false);
  ASSERT_TRUE(first);
  ASSERT_NE((*first)->find("\"first\""), std::string::npos);
  const DroppedEvents dropped = with_side_files.parse("claude-code", t.file)->dropped;
  ASSERT_GT(dropped.events, 0u);
  write(t.file.parent_path() / "side.txt", "second\n");
  append(t.file, long_turn(3000) + long_turn(3001));
  const auto before = with_side_files.counters();
  const auto grown = with_side_files.load(t.id, false);
  ASSERT_TRUE(grown);
  EXPECT_EQ(with_side_files.counters().resumed_parses, before.resumed_parses + 1);
  ASSERT_EQ(with_side_files.parse("claude-code", t.file)->dropped, dropped);
  EXPECT_EQ((*grown)->find("\"first\""), std::string::npos);
  EXPECT_EQ(**grown, t.from_scratch());
  EXPECT_EQ(with_side_files.counters().details_made, before.details_made + 1);
  EXPECT_EQ(with_side_files.counters().details_extended, before.details_extended) << "written anew";
}

// A transcript over its bound that grows until it drops more events has its
// detail written anew: the events after the gap are others, and the note of
// the gap counts more.
TEST_F(DetailOfLoad, ADetailIsWrittenAnewWhenMoreEventsAreDropped) {
  Catalogue bounded(dropping_parts());
  const Transcript t = transcript("dropping.jsonl", dropping_parts(), 3000, long_turn);
  ASSERT_TRUE(bounded.load(t.id, false));
  const auto session = bounded.parse("claude-code", t.file);
  const DroppedEvents dropped = session->dropped;
  const std::size_t held = session->events.size();
  ASSERT_GT(dropped.events, 0u);
  // Many short turns: more events are dropped, and more of the short ones
  // fit behind the gap than of those they replace.
  std::string more;
  for (int i = 0; i < 3000; ++i) more += R"({"type":"user","message":{"role":"user","content":"q"}})" "\n";
  append(t.file, more);
  const auto before = bounded.counters();
  const auto grown = bounded.load(t.id, false);
  ASSERT_TRUE(grown);
  const auto now = bounded.parse("claude-code", t.file);
  ASSERT_GT(now->dropped.events, dropped.events);
  ASSERT_EQ(now->dropped.at, dropped.at);
  ASSERT_GE(now->events.size(), held);
  EXPECT_EQ(**grown, t.from_scratch());
  EXPECT_EQ(bounded.counters().details_made, before.details_made + 1);
  EXPECT_EQ(bounded.counters().details_extended, before.details_extended) << "written anew";
}

}  // namespace
}  // namespace zelto
