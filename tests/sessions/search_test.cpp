#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_call.hpp"
#include "home_fixture.hpp"
#include "lib/command.hpp"
#include "lib/commands.hpp"
#include "sessions/folded_find.hpp"
#include "sessions/summary.hpp"
#include "sessions/search.hpp"
#include "util/text.hpp"

namespace zelto {
namespace {

using testing::TempHome;

std::string repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

TEST(QueryWords, LowerCasesAndSplitsAtUnicodeWhiteSpace) {
  const struct {
    std::string query;
    std::vector<std::string> words;
  } cases[] = {
      {"", {}},
      {" \t\n\u3000 ", {}},
      {"Bar foo", {"bar", "foo"}},
      {"  ÄRGER\u00A0\u2003Straße ", {"ärger", "straße"}},
      {"\u0130stanbul", {"i\u0307stanbul"}},  // the full mapping, longer in bytes
  };
  for (const auto& c : cases) EXPECT_EQ(query_words(c.query), c.words) << c.query;
}

TEST(LoweredContains, AgreesWithTheFullLowerCaseForm) {
  const std::string long_text = repeat("abcdefghij ", 40) + "The NEEDLE sits here" + repeat(" xyz", 9);
  const struct {
    std::string text, word;
    bool found;
  } cases[] = {
      {"FOOBAR barrel", "bar", true},
      {"FOOBAR barrel", "obar b", true},
      {"FOOBAR barrel", "barrels", false},
      {long_text, "needle sits", true},                    // past the first 16-byte blocks
      {long_text, "xyz", true},                            // in the tail
      {long_text, "needle  sits", false},
      {"café ÜBER alles", "über", true},                   // a word outside ASCII
      {"plain ascii only", "über", false},
      {"\u212Aelvin scale", "kelvin", true},               // the Kelvin sign lower-cases to "k"
      {"\u0130stanbul", "i", true},                        // İ lower-cases to "i" and a dot
      {"\u0130stanbul", "istanbul", false},                // the combining dot stays between
      {"gro\u00DFe Stra\u00DFe", "strasse", false},        // no case folding beyond lower-casing
      {"under_score [bracket]", "_score", true},
      {"UNDER@SCORE", "under`score", false},               // '@' is not a letter to fold
      {"ab", "abc", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lowered_contains(c.text, c.word), c.found) << c.text << " / " << c.word;
    EXPECT_EQ(to_lower(c.text).find(c.word) != std::string::npos, c.found) << c.text << " / " << c.word;
  }
}

// The plain scan always, and the sixteen-at-a-time scan where the build has
// it, answer the same on texts around the block edges.
TEST(FoldedNeedle, BothScansAgree) {
  const std::string pad16(16, '.');
  const struct {
    std::string hay;
    std::string word;
    bool found;
  } cases[] = {
      {"", "", true},
      {"abc", "", true},
      {"", "a", false},
      {"ab", "abc", false},
      {"Parser", "parser", true},
      {"PARSER", "parser", true},
      {"parsed", "parser", false},
      {pad16 + "Zq", "zq", true},                        // the last two bytes after one block
      {pad16 + pad16.substr(1) + "zq", "zq", true},      // 31 + 2 bytes: the tail
      {pad16 + pad16 + "x", "x", true},
      {std::string(14, '.') + "zq", "zq", true},          // shorter than a block
      {std::string(15, '.') + "zq", "zq", true},          // one block exactly
      {pad16 + pad16 + "zqz", "zqq", false},
      // 0x20 folds letters only: "@" is not "`", "[" is not "{", "Z" is "z".
      {pad16 + "@b" + pad16, "`b", false},
      {pad16 + "[b" + pad16, "{b", false},
      {pad16 + "{b" + pad16, "{b", true},
      {pad16 + "ZB" + pad16, "zb", true},
      // A candidate whose rare bytes match but whose other bytes do not.
      {pad16 + "xqzx" + pad16, "aqza", false},
      {"hello world", "o w", true},
      {"the quick brown fox jumps over the lazy dog, THE QUICK BROWN FOX", "fox jumps", true},
      {"the quick brown fox jumps over the lazy dog, THE QUICK BROWN FOX", "dog, the q", true},
      {"the quick brown fox jumps over the lazy dog, THE QUICK BROWN FOX", "dog the", false},
      {std::string("\xC3\x9C") + "ber" + pad16 + "\xFF\x80", "ber", true},
  };
  for (const auto& c : cases) {
    const FoldedNeedle needle(c.word);
    EXPECT_EQ(needle.found_in_plain(c.hay), c.found) << c.word << " in " << c.hay;
    EXPECT_EQ(needle.found_in(c.hay), c.found) << c.word << " in " << c.hay;
#if ZELTO_SEARCH_SSE2
    EXPECT_EQ(needle.found_in_sse2(c.hay), c.found) << c.word << " in " << c.hay;
#endif
  }
  // Every place and case of a word in texts of every length up to three blocks.
  const std::string word = "kq_z";
  for (std::size_t len = 0; len <= 48; ++len) {
    for (std::size_t at = 0; at + word.size() <= len; ++at) {
      std::string hay(len, 'k');
      hay.replace(at, word.size(), at % 2 ? "KQ_Z" : "kq_z");
      const FoldedNeedle needle(word);
      EXPECT_TRUE(needle.found_in_plain(hay)) << hay;
#if ZELTO_SEARCH_SSE2
      EXPECT_TRUE(needle.found_in_sse2(hay)) << hay;
#endif
      hay[at + 2] = '-';
      EXPECT_FALSE(needle.found_in_plain(hay)) << hay;
#if ZELTO_SEARCH_SSE2
      EXPECT_FALSE(needle.found_in_sse2(hay)) << hay;
#endif
    }
  }
}

TEST(SearchSnippet, TakesTheLeadAndLengthInCharacters) {
  const std::string ninety_nine = repeat("x", 99);
  const std::string after = repeat("y", 200);
  const struct {
    std::string name, text, word, snippet;
  } cases[] = {
      {"match at character 10", repeat("a", 10) + "needle rest", "needle", repeat("a", 10) + "needle rest"},
      {"match at character 100", ninety_nine + "Xneedle" + after, "needle",
       "…" + (repeat("x", 60) + "Xneedle" + after).substr(0, 160)},
      {"exactly 61 before", repeat("a", 61) + "needle", "needle", repeat("a", 61) + "needle"},
      {"62 before", repeat("a", 62) + "needle", "needle", "…" + repeat("a", 61) + "needle"},
      {"line feeds become blanks, returns stay", "one\ntwo\r\nneedle", "needle", "one two\r needle"},
      {"multi-byte characters before the match", repeat("é", 70) + "needle", "needle",
       "…" + repeat("é", 61) + "needle"},
      // İ is two bytes and one character; its lower-case form is three bytes
      // and two characters. 61 characters before the match in the lower-cased
      // text are 92 bytes, and byte 148 of the original starts its 75th İ.
      {"İ before the match", repeat("\u0130", 80) + "needle", "needle",
       "…" + repeat("\u0130", 6) + "needle"},
      // Here the start, byte 151 of the lower-cased text, falls on the second
      // byte of the original's 76th İ: it moves back onto that İ.
      {"İ, start inside a character", repeat("\u0130", 80) + "abneedle", "needle",
       "…" + repeat("\u0130", 5) + "abneedle"},
      {"160 characters, nothing after", repeat("z", 300), "zz", repeat("z", 160)},
  };
  for (const auto& c : cases) EXPECT_EQ(search_snippet(c.text, c.word), c.snippet) << c.name;
}

// Claude Code transcript lines as the assistant stores them.
std::string user_line(const std::string& text, const std::string& cwd = "/work/app") {
  return Json{{"type", "user"},
              {"cwd", cwd},
              {"timestamp", "2025-03-01T10:00:00Z"},
              {"message", {{"role", "user"}, {"content", text}}}}
             .dump() +
         "\n";
}

std::string assistant_line(const Json& content) {
  return Json{{"type", "assistant"},
              {"timestamp", "2025-03-01T10:00:05Z"},
              {"message", {{"role", "assistant"}, {"model", "claude-x"}, {"content", content}}}}
             .dump() +
         "\n";
}

std::string assistant_text(const std::string& text) {
  return assistant_line(Json::array({{{"type", "text"}, {"text", text}}}));
}

std::string bash_call(const std::string& command) {
  return assistant_line(Json::array(
      {{{"type", "tool_use"}, {"id", "t1"}, {"name", "Bash"}, {"input", {{"command", command}}}}}));
}

std::string tool_result(const std::string& text) {
  return Json{{"type", "user"},
              {"timestamp", "2025-03-01T10:00:09Z"},
              {"message",
               {{"role", "user"},
                {"content", Json::array({{{"type", "tool_result"}, {"tool_use_id", "t1"}, {"content", text}}})}}}}
             .dump() +
         "\n";
}

std::string summary_line(const std::string& title) {
  return Json{{"type", "summary"}, {"summary", title}}.dump() + "\n";
}

std::string pad(std::string text) {
  while (text.size() <= 300) text += "\n";
  return text;
}

class Search : public TempHome {
 protected:
  Reply call(const std::string& name, const Json& args) {
    return testing::call_session_command(catalogue, name, args);
  }
  fs::path session(const std::string& name, const std::string& lines, std::int64_t mtime) {
    return write(home / ".claude/projects/p" / (name + ".jsonl"), pad(lines), mtime);
  }
  static std::string id_of(const fs::path& p) { return "claude-code|" + p.string(); }
};

TEST_F(Search, AnswersHitsInOrderWithExactSnippets) {
  // Multi-byte text before the match, in a user prompt; an assistant reply
  // with a line feed.
  const std::string greek = repeat("αβγ ", 20);  // 80 characters, 140 bytes
  const fs::path multi = session("multi",
                                 user_line(greek + "Deploy the WIDGET now") +
                                     assistant_text("Widget deploy done.\nAll good.") +
                                     assistant_text("nothing here"),
                                 1700000100);
  // The words only in the title (a stored summary) and the folder.
  const fs::path titled = session("titled",
                                  summary_line("Widget work") + user_line("unrelated prompt", "/srv/deploy") +
                                      assistant_text("still unrelated"),
                                  1700000200);
  // The words only in a tool command, and split between a tool's file and
  // command; a tool result holding them adds nothing.
  const fs::path tool = session("tool",
                                user_line("run it please") + bash_call("npm run deploy-widget --force") +
                                    tool_result("widget deployed") +
                                    assistant_line(Json::array({{{"type", "tool_use"},
                                                                 {"id", "t2"},
                                                                 {"name", "Runner"},
                                                                 {"input", {{"file_path", "/work/app/Widget.ts"},
                                                                            {"command", "DEPLOY"}}}}})),
                                1700000300);
  // Only one of the two words: no row.
  session("half", user_line("deploy something else"), 1700000400);

  const Reply r = call("sessions_search", {{"query", "  widget\tDEPLOY "}});
  ASSERT_TRUE(r) << r.error();
  const Json expected = Json::array({
      {{"id", id_of(titled)},
       {"title", "Widget work"},
       {"source", "claude-code"},
       {"cwd", "/srv/deploy"},
       {"updated", 1700000200000},
       {"score", 20},
       {"snippets", Json::array()}},
      {{"id", id_of(multi)},
       {"title", greek + "Deploy the…"},
       {"source", "claude-code"},
       {"cwd", "/work/app"},
       {"updated", 1700000100000},
       {"score", 5},
       // 91 characters precede "widget": the excerpt starts 61 before it.
       {"snippets", Json::array({"…γ " + repeat("αβγ ", 12) + "Deploy the WIDGET now",
                                 "Widget deploy done. All good."})}},
      {{"id", id_of(tool)},
       {"title", "run it please"},
       {"source", "claude-code"},
       {"cwd", "/work/app"},
       {"updated", 1700000300000},
       {"score", 2},
       {"snippets", Json::array()}},
  });
  EXPECT_EQ(*r, expected) << r->dump(1);
  // Keys in the record's order.
  std::vector<std::string> keys;
  for (auto it = (*r)[0].begin(); it != (*r)[0].end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "source", "cwd", "updated", "score", "snippets"}));
}

TEST_F(Search, QueryWithoutWordsReadsNothing) {
  session("a", user_line("anything at all"), 1700000000);
  const auto before = catalogue.counters().full_parses;
  for (const char* q : {"", "   ", "\t\u3000\n"}) {
    const Reply r = call("sessions_search", {{"query", q}});
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, Json::array());
  }
  EXPECT_EQ(catalogue.counters().full_parses, before);
  const Reply missing = call("sessions_search", Json::object());
  EXPECT_FALSE(missing);
}

TEST_F(Search, ScoresEveryMatchAndKeepsTheFirstThreeSnippets) {
  std::string lines;
  for (int i = 1; i <= 5; ++i) lines += user_line("step " + std::to_string(i) + " of the Barrel job");
  const fs::path five = session("five", summary_line("FOOBAR barrel steps") + lines, 1700000000);
  const Reply r = call("sessions_search", {{"query", "Bar foo"}});
  ASSERT_TRUE(r) << r.error();
  // Only the title holds "foo": the prompts do not match.
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0]["score"], 20);

  const Reply both = call("sessions_search", {{"query", "barrel STEP"}});
  ASSERT_TRUE(both) << both.error();
  ASSERT_EQ(both->size(), 1u);
  EXPECT_EQ((*both)[0]["id"], id_of(five));
  // The title and five prompts at 4 points each.
  EXPECT_EQ((*both)[0]["score"], 40);
  EXPECT_EQ((*both)[0]["snippets"], Json::array({"step 1 of the Barrel job", "step 2 of the Barrel job",
                                                 "step 3 of the Barrel job"}));
}

TEST_F(Search, EqualRowsKeepScanOrderAndAtMostThirtyAnswer) {
  // 45 sessions with the same score; three share the newest time.
  for (int i = 0; i < 45; ++i) {
    session("s" + std::to_string(100 + i), user_line("common needle " + std::to_string(i)),
            i < 3 ? 1700009999 : 1700000000 + i);
  }
  const Reply r = call("sessions_search", {{"query", "NEEDLE"}});
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->size(), 30u);
  const auto entries = catalogue.scan();
  std::vector<std::string> tied_in_scan_order;
  for (const auto& e : entries) {
    const std::string name = e.path.filename().string();
    if (name == "s100.jsonl" || name == "s101.jsonl" || name == "s102.jsonl") {
      tied_in_scan_order.push_back(id_of(e.path));
    }
  }
  ASSERT_EQ(tied_in_scan_order.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ((*r)[i]["id"], tied_in_scan_order[i]);
  // Then newest first: s144, s143, …
  EXPECT_EQ((*r)[3]["id"], id_of(home / ".claude/projects/p/s144.jsonl"));
  EXPECT_EQ((*r)[29]["id"], id_of(home / ".claude/projects/p/s118.jsonl"));
}

// Search keeps the sessions' texts within its bound in bytes, the least
// recently used leaving first, and answers as if it kept everything (a
// session whose texts left is read again); a session no longer listed keeps
// nothing.
TEST_F(Search, KeepsTextsWithinItsBoundAndOnlyOfListedSessions) {
  Catalogue::Parts parts;
  parts.kept_bytes = 16 * 1024;
  Catalogue bounded(parts);
  std::vector<fs::path> files;
  for (int i = 0; i < 12; ++i) {
    files.push_back(session("k" + std::to_string(i),
                            user_line("find the marker " + std::to_string(i) + " " + repeat("filler ", 500)) +
                                assistant_text("marker seen " + repeat("more ", 100)),
                            1700000000 + i));
  }
  const auto rows = [](const std::vector<SearchHit>& hits) {
    Json out = Json::array();
    for (const auto& h : hits) out.push_back(search_hit_json(h));
    return out;
  };
  const Json expected = rows(search_sessions(catalogue, "MARKER"));
  ASSERT_EQ(expected.size(), 12u);
  EXPECT_EQ(catalogue.kept_values(), 12u) << "the program's bound keeps every one of these";
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(rows(search_sessions(bounded, "MARKER")), expected) << pass;
    EXPECT_LE(bounded.kept_bytes(), parts.kept_bytes);
    EXPECT_GT(bounded.kept_values(), 0u);
    EXPECT_LT(bounded.kept_values(), 12u);
  }

  // Sessions that left the list leave search's keeping too.
  for (std::size_t i = 2; i < files.size(); ++i) fs::remove(files[i]);
  ASSERT_EQ(search_sessions(catalogue, "marker").size(), 2u);
  EXPECT_EQ(catalogue.kept_values(), 2u);
  ASSERT_EQ(search_sessions(bounded, "marker").size(), 2u);
  EXPECT_LE(bounded.kept_values(), 2u);
}

}  // namespace
}  // namespace zelto
