#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <barrier>
#include <cstdlib>
#include <ctime>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "home_fixture.hpp"
#include "sessions/catalogue.hpp"
#include "sessions/readers/claude_code.hpp"
#include "sessions/readers/codex.hpp"
#include "sessions/readers/lines_reader.hpp"
#include "sessions/parse.hpp"
#include "sessions/readers/readers.hpp"
#include "sessions/search.hpp"
#include "sessions/session_detail.hpp"
#include "sessions/usage_limits.hpp"

namespace zelto {
namespace {

using testing::TempHome;

SessionEvent ev(EventKind kind, std::string text, std::optional<std::string> ts = std::nullopt) {
  SessionEvent e;
  e.kind = kind;
  e.text = std::move(text);
  e.ts = std::move(ts);
  return e;
}

ParsedSession completed(std::vector<SessionEvent> events, std::string_view source = "codex",
                        Stamp stamp = {1000, 77}) {
  ParsedSession p;
  p.events = std::move(events);
  complete_summary(p, source, "/s/x.jsonl", stamp);
  return p;
}

TEST(CompleteSummary, IdentityCountsPromptsAndTitle) {
  const ParsedSession p = completed({ev(EventKind::Assistant, "a"), ev(EventKind::User, "\n  \nFirst line\nmore"),
                                     ev(EventKind::Tool, "t"), ev(EventKind::Todo, ""), ev(EventKind::Task, ""),
                                     ev(EventKind::Image, "[image attached]"), ev(EventKind::Note, "n"),
                                     ev(EventKind::User, std::string(500, 'z'))});
  const SessionSummary& s = p.summary;
  EXPECT_EQ(s.id, "codex|/s/x.jsonl");
  EXPECT_EQ(s.updated, 1000);
  EXPECT_EQ(s.size, 77u);
  EXPECT_EQ(s.user_turns, 2u);
  EXPECT_EQ(s.assistant_turns, 1u);
  EXPECT_EQ(s.tool_calls, 3u);
  EXPECT_EQ(s.images, 1u);
  EXPECT_EQ(s.first_prompt, "First line\nmore");
  EXPECT_EQ(s.last_prompt, std::string(400, 'z') + "…");
  EXPECT_EQ(s.title, "First line");
  EXPECT_EQ(completed({ev(EventKind::Assistant, "only")}).summary.title, "Untitled session");
}

TEST(CompleteSummary, ContextWindowAndSize) {
  const auto with = [](std::optional<std::string> model, std::uint64_t tokens) {
    ParsedSession p;
    p.summary.model = std::move(model);
    p.summary.context_tokens = tokens;
    p.events.push_back(ev(EventKind::User, "12345678"));
    complete_summary(p, "claude-code", "/p", {});
    return p.summary;
  };
  EXPECT_EQ(with("claude-opus[1m]", 10).context_window, 1000000u);
  EXPECT_EQ(with(std::nullopt, 200000).context_window, 200000u);
  EXPECT_EQ(with(std::nullopt, 200001).context_window, 1000000u);
  EXPECT_EQ(with(std::nullopt, 0).context_tokens, 2u);  // 8 bytes of text / 4
  EXPECT_EQ(completed({ev(EventKind::User, "abc")}).summary.context_window, 0u);  // not claude-code
}

TEST(CompleteSummary, LimitDetection) {
  // A limit phrase in a user or tool event does not count; the newest match
  // among the last six events of the other kinds does.
  const ParsedSession p = completed({ev(EventKind::Assistant, "Usage limit reached|1700000000", "2025-01-01T00:00:00Z"),
                                     ev(EventKind::User, "usage limit reached"), ev(EventKind::Tool, "usage limit reached")});
  EXPECT_TRUE(p.summary.limit_hit);
  EXPECT_EQ(p.summary.limit_note, "Usage limit reached|1700000000");
  EXPECT_EQ(p.summary.limit_at, 1735689600000);
  EXPECT_EQ(p.summary.resets_at, 1700000000000);

  std::vector<SessionEvent> far{ev(EventKind::Assistant, "usage limit reached")};
  for (int i = 0; i < 6; ++i) far.push_back(ev(EventKind::Assistant, "ok"));
  EXPECT_FALSE(completed(far).summary.limit_hit);

  const ParsedSession no_ts = completed({ev(EventKind::Error, "USAGE LIMIT REACHED")});
  EXPECT_EQ(no_ts.summary.limit_at, 1000);  // the stamp's time

  ParsedSession own;
  own.summary.limit_hit = true;
  own.summary.limit_note = "Codex usage limit reached (x).";
  own.events.push_back(ev(EventKind::Assistant, "usage limit reached|5"));
  complete_summary(own, "codex", "/p", {});
  EXPECT_EQ(own.summary.limit_note, "Codex usage limit reached (x).");
  EXPECT_EQ(own.summary.resets_at, std::nullopt);
}

class ResetTime : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
  }
  void TearDown() override {
    if (saved_) ::setenv("TZ", saved_->c_str(), 1); else ::unsetenv("TZ");
    ::tzset();
  }
  std::optional<std::string> saved_;
};

TEST_F(ResetTime, Table) {
  const std::int64_t at1015 = 1736932500000;  // 2025-01-15 10:15 in Berlin
  const struct {
    const char* text;
    std::int64_t limit_at;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {"limit | 1700000000", at1015, 1700000000000},
      {"limit|1700000000123 ", at1015, 1700000000123},
      {"limit | -9200000000000000000", at1015, std::nullopt},  // seconds too large for ms
      {"limit | +1700000000", at1015, 1700000000000},
      {"limit | +-1700000000", at1015, std::nullopt},
      {"limit | 99999999999999999999", at1015, std::nullopt},  // past 64 bits
      {"limit | 1700000000s", at1015, std::nullopt},
      {"limit | ", at1015, std::nullopt},
      {"resets 99999999999:00pm", at1015, std::nullopt},  // an hour past 32 bits
      {"limit | soon, resets 3pm", at1015, 1736949600000},
      {"Your limit resets 3pm", at1015, 1736949600000},
      {"Your limit resets 3 PM", 1736953200000 /* 16:00 */, 1737036000000},
      {"resets 12am", at1015, 1736982000000},
      {"resets at 7:30", at1015, 1737009000000},
      {"resets at 7:30", at1015 + 250, 1737009000250},  // keeps the fraction of a second
      {"resets at 123", at1015, std::nullopt},
      {"resets 25:00", at1015, std::nullopt},
      {"resets 10:75", at1015, std::nullopt},
      {"limit reached", at1015, std::nullopt},
      {"reset soon", at1015, std::nullopt},
      {"resets 2:30am", 1743292800000 /* 2025-03-30 01:00, clocks jump 2→3 */, std::nullopt},
      {"resets 2:30am", 1761431400000 /* 2025-10-26 00:30, 2:30 happens twice */, std::nullopt},
      {"resets 11pm", 1751356800000 /* 2025-07-01 10:00 summer time */, 1751403600000},
  };
  for (const auto& c : cases) EXPECT_EQ(limit_reset_time(c.text, c.limit_at), c.expected) << c.text;
}

// The written size of an event, as the event bound counts it, is the size
// of its JSON text exactly for every text (escapes included), and bounds it
// for stored JSON whose numbers are written out longer; the cost bounds the
// written size and the event held.
TEST(WrittenEventBytes, CountsWhatIsWritten) {
  const auto event = [](EventKind kind, std::string text) {
    SessionEvent e;
    e.kind = kind;
    e.text = std::move(text);
    return e;
  };
  std::vector<SessionEvent> exact;
  exact.push_back(event(EventKind::User, "plain"));
  exact.push_back(event(EventKind::Assistant, std::string("\x01\x02\x1f\x7f", 4)));
  exact.push_back(event(EventKind::Note, std::string("\0\b\t\n\f\r\"\\/", 9)));
  exact.push_back(event(EventKind::User, "caf\xC3\xA9 \xF0\x9F\x98\x80"));
  SessionEvent full = event(EventKind::Tool, "t\x01");
  full.ts = "2025-03-01T10:00:00Z";
  full.tool = std::string("Bash\x02");
  full.file = std::string("/w/\"f\"");
  full.command = std::string("ls\n");
  full.is_error = true;
  full.data = JsonText(Json{{"a", "\x03"}, {"n", 12}});
  exact.push_back(full);
  for (const auto& e : exact) {
    const std::string written = testing::whole_dump(event_json(e));
    EXPECT_EQ(written_event_bytes(e), written.size()) << written;
    EXPECT_GE(event_cost(e), written.size() + sizeof(SessionEvent));
  }
  // Bounds: invalid UTF-8 (written as U+FFFD), numbers written longer than
  // stored, stored text that is no JSON (written as null).
  std::vector<SessionEvent> bounded;
  bounded.push_back(event(EventKind::User, "\xFF\xFE\x80 ok"));
  SessionEvent numbers = event(EventKind::Todo, "");
  numbers.data = JsonText::from_text("[1e15,-2E300,123456789012345678.5,0.1]");
  bounded.push_back(numbers);
  SessionEvent broken = event(EventKind::Task, "");
  broken.data = JsonText::from_text("");
  bounded.push_back(broken);
  for (const auto& e : bounded) {
    const std::string written = testing::whole_dump(event_json(e));
    EXPECT_GE(written_event_bytes(e), written.size()) << written;
  }
}

// Transcript lines of every kind the readers handle, some broken on purpose.
std::vector<std::string> claude_lines() {
  std::vector<std::string> out;
  for (int i = 0; i < 40; ++i) {
    const std::string ts = "2025-03-01T10:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":00Z";
    out.push_back(R"({"type":"user","cwd":"/w","gitBranch":"b)" + std::to_string(i % 3) + R"(","timestamp":")" + ts +
                  R"(","message":{"role":"user","content":"prompt )" + std::to_string(i) + " caf\xC3\xA9 \xFF\"}}");
    out.push_back(R"({"type":"assistant","timestamp":")" + ts + R"(","message":{"id":"m)" + std::to_string(i / 2) +
                  R"(","model":"claude-x","usage":{"input_tokens":)" + std::to_string(10 * i) +
                  R"(,"output_tokens":5},"content":[{"type":"text","text":"answer )" + std::to_string(i) +
                  R"("},{"type":"tool_use","name":"Bash","input":{"command":"ls )" + std::to_string(i) + R"("}}]}})");
    if (i % 7 == 0) out.push_back("{broken");
    if (i % 9 == 0) out.push_back("");
    if (i % 11 == 0) out.push_back(R"({"type":"summary","summary":"title )" + std::to_string(i) + "\"}\r");
    // Fields in another order, a result of parts cut past its event's room,
    // and escapes across the cut.
    if (i % 5 == 0) {
      out.push_back(R"({"message":{"content":[{"content":[{"type":"text","text":")" + std::string(250, 'r') +
                    R"(\u00e9\ud83d\ude00 rate limit"},{"text":")" + std::string(i * 40, 'x') +
                    R"("}],"type":"tool_result"}],"role":"user"},"timestamp":")" + ts + R"(","type":"user"})");
    }
  }
  return out;
}

std::vector<std::string> codex_lines() {
  std::vector<std::string> out;
  out.push_back(R"({"timestamp":"2025-05-01T10:00:00Z","type":"session_meta","payload":{"cwd":"/c","git":{"branch":"m"}}})");
  for (int i = 0; i < 40; ++i) {
    out.push_back(R"({"timestamp":"2025-05-01T10:00:01Z","type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"do )" +
                  std::to_string(i) + " \xC3\x28\"}]}}");
    out.push_back(R"({"timestamp":"2025-05-01T10:00:02Z","type":"response_item","payload":{"type":"function_call","name":"shell","arguments":"{\"command\":[\"bash\",\"-lc\",\"make )" +
                  std::to_string(i) + R"(\"]}"}})");
    out.push_back(R"({"timestamp":"2025-05-01T10:00:03Z","type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"total_tokens":)" +
                  std::to_string(100 + i) + R"(}},"rate_limits":{"primary":{"used_percent":)" + std::to_string(i) + "}}}}");
    if (i % 13 == 0) out.push_back("\r");
  }
  return out;
}

std::string join(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

// The parsed session as JSON without the parts that name the file.
Json comparable(const ParsedSessionPtr& p) {
  EXPECT_TRUE(p);
  if (!p) return nullptr;
  Json j = parsed_session_json(*p);
  j["summary"].erase("id");
  j["summary"].erase("path");
  j["summary"].erase("updated");
  return j;
}

// What the list reads of a session: its summary, usage samples and prompt
// times, without the parts that name the file.
Json listed_part(const ParsedSessionPtr& p) {
  EXPECT_TRUE(p);
  if (!p) return nullptr;
  const Json j = comparable(p);
  return Json{{"summary", j["summary"]}, {"usage_samples", j["usage_samples"]},
              {"prompt_times", j["prompt_times"]}};
}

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

// Growing a transcript at any point and reading on gives exactly what
// reading the whole file gives.
TEST_F(ParseCache, ResumingEqualsAFullReadForRandomCuts) {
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
TEST_F(ParseCache, ReadingOnTakesTheEventsBackOnlyFromAResultNoOneHolds) {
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

// A very long line makes the thread's parser large for that file only.
TEST_F(ParseCache, AVeryLongLineDoesNotLeaveTheThreadsParserLarge) {
  const std::string long_text(std::size_t{3} << 20, 'x');
  const fs::path f = write(home / "long.jsonl", join(claude_lines()) +
                                                    R"({"type":"user","message":{"role":"user","content":")" +
                                                    long_text + "\"}}\n");
  const auto session = catalogue.parse("claude-code", f);
  ASSERT_TRUE(session);
  EXPECT_GT(session->summary.user_turns, 40u);  // the long line was read
  EXPECT_LT(thread_parser(0).capacity(), long_text.size());
}

// The summary read from the lines alone equals the summary of the whole
// reading, for transcripts of every shape the summary looks at.
TEST_F(ParseCache, TheSummaryReadFromTheLinesEqualsTheWholeReading) {
  const auto repeat = [](const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
  };
  const auto user = [](const std::string& ts, const std::string& content) {
    return R"({"type":"user","cwd":"/w","timestamp":")" + ts + R"(","message":{"role":"user","content":)" + content + "}}";
  };
  const auto assistant = [](const std::string& ts, const std::string& id, const std::string& blocks) {
    return R"({"type":"assistant","timestamp":")" + ts + R"(","message":{"id":")" + id +
           R"(","model":"claude-x","usage":{"input_tokens":7,"output_tokens":3},"content":[)" + blocks + "]}}";
  };
  // A user line whose `toolUseResult` nests `depth` arrays deep.
  const auto deep_user = [](const std::string& ts, int depth, const std::string& more, const std::string& text) {
    return R"({"type":"user","timestamp":")" + ts + R"(",)" + more + R"("toolUseResult":)" + std::string(depth, '[') +
           std::string(depth, ']') + R"(,"message":{"role":"user","content":")" + text + R"("}})";
  };
  const std::string t = "2025-03-01T10:00:00Z";
  const std::string many_tools = [&] {
    std::string b;
    for (int i = 0; i < 20; ++i) b += std::string(i ? "," : "") + R"({"type":"tool_use","name":"Read","input":{"file_path":"/f)" + std::to_string(i) + "\"}}";
    return b;
  }();
  const struct {
    const char* name;
    std::vector<std::string> lines;
  } cases[] = {
      {"no user turn", {assistant(t, "a", R"({"type":"text","text":"alone"})")}},
      {"prompts first and last",
       {user(t, R"("first\nsecond line")"), assistant(t, "a", R"({"type":"text","text":"ok"})"),
        user(t, R"("last one")")}},
      {"limit in the last six events",
       {user(t, R"("go")"), assistant(t, "a", R"({"type":"text","text":"You've hit your limit · resets 3pm"})"),
        user(t, R"([{"type":"tool_result","content":"done","tool_use_id":"x"}])")}},
      {"limit fifth from the end",
       {user(t, R"("go")"), assistant(t, "a", R"({"type":"text","text":"usage limit reached"})"),
        assistant(t, "b", many_tools.substr(0, many_tools.find(R"(,{"type":"tool_use","name":"Read","input":{"file_path":"/f4")")))}},
      {"limit pushed out by more than six events",
       {user(t, R"("go")"), assistant(t, "a", R"({"type":"text","text":"usage limit reached"})"),
        assistant(t, "b", many_tools)}},
      {"an api error and a local command",
       {user(t, R"("<local-command-stdout>Rate limit hit</local-command-stdout>")"),
        R"({"type":"assistant","isApiErrorMessage":true,"timestamp":")" + t +
            R"(","message":{"content":[{"type":"text","text":"quota exceeded"}]}})"}},
      {"todos, tasks, pictures and slash commands",
       {user(t, R"("<command-name>/init</command-name><command-args>x</command-args>")"),
        assistant(t, "a", R"({"type":"tool_use","name":"TodoWrite","input":{"todos":[{"content":"a","status":"pending"}]}},{"type":"tool_use","name":"TaskCreate","input":{"x":1}})"),
        user(t, R"([{"type":"image","source":{"type":"base64","data":"AA"}},{"type":"text","text":"see"}])")}},
      {"a compact summary and an interruption",
       {user(t, R"("[Request interrupted by user]")"),
        R"({"type":"user","isCompactSummary":true,"timestamp":")" + t + R"(","message":{"content":"summary of before"}})",
        user(t, R"("after")")}},
      {"titles", {user(t, R"("p")"), R"({"type":"summary","summary":"the summary"})",
                  R"({"type":"custom-title","customTitle":"mine"})"}},
      {"the same message id twice", {user(t, R"("p")"), assistant(t, "same", R"({"type":"text","text":"a"})"),
                                     assistant(t, "same", R"({"type":"text","text":"b"})")}},
      {"fields in any order, keys twice",
       {R"({"message":{"content":[{"content":"over quota","is_error":true,"type":"tool_result"}],"role":"user"},"timestamp":")" + t +
            R"(","type":"user","type":"assistant","cwd":"/a","cwd":"/b"})",
        R"({"message":"not an object","type":"user","timestamp":")" + t + R"("})",
        R"({"message":{"usage":{"input_tokens":99999999999999999999,"output_tokens":-4,"cache_read_input_tokens":1.5,"cache_creation_input_tokens":12},"id":"u","model":"m2","content":[{"text":"hi","type":"text"}]},"timestamp":")" + t +
            R"(","type":"assistant"})"}},
      {"a long error result names the limit before its cut",
       {user(t, R"("go")"), user(t, R"([{"type":"tool_result","is_error":true,"content":")" + repeat("\\u00e9", 100) +
                                        std::string(1090, 'y') + " quota " + std::string(3000, 'z') + R"("}])")}},
      {"a long error result names the limit across its cut",
       {user(t, R"("go")"), user(t, R"([{"content":")" + repeat("\\n", 50) + repeat("\\ud83d\\ude00", 50) +
                                        std::string(1096, 'y') + " quota " + R"(","type":"tool_result","is_error":true}])")}},
      {"a result cut inside a run of spaces",
       {user(t, R"("go")"), user(t, R"([{"type":"tool_result","content":")" + std::string(279, 'y') +
                                        std::string(3000, ' ') + R"(rate limit"}])")}},
      {"a result of parts joined past its cut",
       {user(t, R"("go")"),
        user(t, R"([{"type":"tool_result","content":[{"type":"text","text":")" + std::string(270, 'y') +
                    R"("},{"type":"image"},{"text":"rate limit"},{"text":")" + std::string(5000, 'q') + R"("}]}])")}},
      {"a result of parts that names the limit in time",
       {user(t, R"("go")"),
        user(t, R"([{"type":"tool_result","content":[{"type":"text","text":"short"},{"text":"Rate\u0020limit \"hit\""}]}])")}},
      {"bad escapes drop their line",
       {user(t, R"("go")"), user(t, R"([{"type":"tool_result","content":"quota \ud800 x"}])"),
        user(t, R"([{"type":"tool_result","content":"quota \udc00 x"}])"),
        user(t, R"([{"type":"tool_result","content":"quota \q"}])"), user(t, R"("after \ud83d\ude00")")}},
      {"no usage: the context is estimated from the texts kept",
       {user(t, R"("go")"),
        R"({"type":"assistant","timestamp":")" + t + R"(","message":{"content":[{"type":"tool_use","name":"Agent","input":{"prompt":")" +
            std::string(500, 'p') + R"("}},{"type":"tool_use","name":"Grep","input":{"pattern":"x","description":")" + std::string(900, 'd') +
            R"("}},{"type":"tool_use","name":"Bash","input":{"query":7,"url":"http://a"}},{"type":"tool_use","input":"no object"}]}})"}},
      {"malformed numbers drop their line",
       {user(t, R"("go")"),
        R"({"type":"assistant","timestamp":")" + t + R"(","message":{"id":"n1","usage":{"input_tokens":12abc,"output_tokens":1},"content":[{"type":"text","text":"quota"}]}})",
        R"({"type":"assistant","timestamp":")" + t + R"(","message":{"id":"n2","usage":{"input_tokens":01},"content":[]}})",
        R"({"type":"assistant","timestamp":")" + t + R"(","message":{"id":"n3","usage":{"input_tokens":1.5e,"output_tokens":-0},"content":[]}})",
        R"({"type":"assistant","timestamp":")" + t + R"(","message":{"id":"n4","usage":{"input_tokens":-0,"output_tokens":2E+2},"content":[]}})"}},
      {"lines of thousands of blocks, the keys that tell how to read them last",
       {R"({"message":{"content":[)" + repeat(R"({"type":"tool_use","name":"X"},)", 1500) +
            repeat(R"({"type":"tool_result","content":"r"},)", 999) + R"({"type":"tool_result","content":"rate limit 1"},)" +
            repeat(R"({"type":"tool_result","content":"after"},)", 50) + R"({}]},"timestamp":")" + t + R"(","type":"user"})",
        R"({"message":{"content":[)" + repeat(R"({"type":"image"},)", 2000) + repeat(R"({"type":"text","text":"t"},)", 998) +
            R"({"type":"text","text":"usage limit reached"},{"type":"tool_use","name":"Y"},)" +
            repeat(R"({"type":"text","text":"late"},)", 10) + R"({}]},"type":"assistant","timestamp":")" + t + R"("})"}},
      {"an assistant reply as one text",
       {user(t, R"("go")"),
        R"({"type":"assistant","timestamp":")" + t + R"(","message":{"id":"s1","usage":{"input_tokens":5},"content":"All done."}})",
        R"({"type":"assistant","timestamp":")" + t + R"(","message":{"id":"s2","content":"  "}})"}},
      {"a line with more after its object",
       {user(t, R"("go")"), user(t, R"("quota")") + " x", assistant(t, "a", R"({"type":"text","text":"done"})")}},
      // Valid JSON nested deeper than the whole reading parses, where the
      // summary reads nothing: neither reading counts the line.
      {"nested past the parser's depth in a field the summary skips",
       {user(t, R"("go")"), deep_user(t, 1100, "", "quota, deep"), deep_user(t, 1024, "", "at the parser's depth"),
        deep_user(t, 2000, "", "deeper still")}},
      // A number beyond 64 bits sends the whole reading to its tolerant
      // parser, which nests less deep.
      {"nested deep with a number beyond 64 bits",
       {user(t, R"("go")"), deep_user(t, 300, R"("n":123456789012345678901234567890,)", "quota, big"),
        deep_user(t, 300, "", "deep but read"), deep_user(t, 250, R"("n":123456789012345678901234567890,)", "read too")}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path f = write(home / ("t" + std::to_string(n++) + ".jsonl"), join(c.lines));
    Catalogue catalogue;
    const auto brief = catalogue.summarize("claude-code", f);
    const auto whole = catalogue.parse("claude-code", f);
    ASSERT_TRUE(brief && whole) << c.name;
    EXPECT_EQ(listed_part(brief), listed_part(whole)) << c.name;
    EXPECT_LE(brief->events.size(), kSummaryEvents) << c.name;
  }
}

// The same for the other transcripts read for their summary only.
TEST_F(ParseCache, TheSummaryReadFromTheLinesEqualsTheWholeReadingForEveryLinesSource) {
  const auto step = [](const std::string& body) {
    return R"({"created_at":"2025-06-01T08:00:00Z",)" + body + "}";
  };
  std::vector<std::string> antigravity{step(R"("type":"USER_INPUT","content":"<USER_REQUEST>Build it</USER_REQUEST>")"),
                                       step(R"("type":"PLANNER_RESPONSE","content":"quota exhausted, stopping")")};
  for (int i = 0; i < 4; ++i) {
    antigravity.push_back(step(R"("type":"PLANNER_RESPONSE","tool_calls":[{"name":"view","args":{"Path":"/a"}}])"));
  }
  antigravity.push_back(step(R"("type":"USER_INPUT","content":"<USER_REQUEST>and then</USER_REQUEST>")"));
  const struct {
    const char* source;
    fs::path file;
    std::string text;
  } cases[] = {
      {"codex", home / ".codex/sessions/2025/c.jsonl", join(codex_lines())},
      {"antigravity", home / ".gemini/antigravity/brain/b1/.system_generated/logs/transcript.jsonl", join(antigravity)},
  };
  for (const auto& c : cases) {
    write(c.file, c.text);
    Catalogue catalogue;
    const auto brief = catalogue.summarize(c.source, c.file);
    const auto whole = catalogue.parse(c.source, c.file);
    ASSERT_TRUE(brief && whole) << c.source;
    EXPECT_GT(whole->events.size(), kSummaryEvents) << c.source;
    EXPECT_LE(brief->events.size(), kSummaryEvents) << c.source;
    EXPECT_EQ(listed_part(brief), listed_part(whole)) << c.source;
  }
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

// Loading an unchanged session answers the detail written at its last load,
// the same text; after an append only the new bytes are read and only the
// new events are written, and the text is exactly what writing the whole
// detail of a reading from scratch gives.
TEST_F(ParseCache, LoadingAgainAnswersTheDetailMadeBeforeUntilTheFileGrows) {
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
TEST_F(ParseCache, TheDetailOfATranscriptOverItsBoundMarksTheGap) {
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
TEST_F(ParseCache, ADetailOfControlCharactersStaysWithinItsBound) {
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
// GiB, which costs no disk) is read that far: listed with the prompts read,
// and its summary says how much was read, in the list and in the detail.
// A file that grows is read on from there, and once read to its end says
// nothing more.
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
  EXPECT_EQ(*listed[0].listing, "incomplete: 0.5 MiB of 1.0 GiB read");
  EXPECT_GT(listed[0].user_turns, 0u);
  EXPECT_LT(bounded.counters().bytes_read, std::uint64_t{1} << 20);
  const Json detail = testing::loaded_json(bounded.load("claude-code|" + sparse.string(), false));
  EXPECT_EQ(detail["summary"]["listing"], "incomplete: 0.5 MiB of 1.0 GiB read");
  EXPECT_LT(bounded.counters().bytes_read, std::uint64_t{2} << 20);
  fs::remove(sparse);

  // Lines past the bound: each reading after a change reads on from the
  // last complete line it reached, until the whole file is read, which then
  // equals a reading without a bound.
  std::string text;
  while (text.size() < (std::size_t{5} << 18)) text += join(claude_lines());
  const fs::path f = write(home / ".claude/projects/p/long.jsonl", text, 1700000000);
  const auto first = bounded.parse("claude-code", f);
  ASSERT_TRUE(first && first->summary.listing);
  EXPECT_EQ(first->summary.listing->rfind("incomplete: 0.5 MiB of ", 0), 0u) << *first->summary.listing;
  ParsedSessionPtr last = first;
  for (int i = 0; i < 4 && last->summary.listing; ++i) {
    append(f, "\n");
    last = bounded.parse("claude-code", f);
    ASSERT_TRUE(last);
  }
  EXPECT_FALSE(last->summary.listing);
  EXPECT_EQ(comparable(last), comparable(catalogue.parse("claude-code", f)));
}

TEST_F(ParseCache, AFileReplacedByAnotherIsReadFromTheStart) {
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
TEST_F(ParseCache, AFileRewrittenWithItsSizeAndTimeKeptIsReadAgain) {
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

}  // namespace
}  // namespace zelto
