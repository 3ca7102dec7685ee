#include <gtest/gtest.h>

#include <simdjson.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sessions/readers/json_string.hpp"
#include "sessions/readers/ondemand_read.hpp"
#include "util/text.hpp"

namespace zelto {
namespace {

TEST(JsonString, NumberGrammar) {
  for (std::string_view yes : {"0", "-0", "7", "12345678901234567890123", "-3.25", "1e5", "1E+5", "2.5e-3"}) {
    EXPECT_TRUE(json_number(yes)) << yes;
  }
  for (std::string_view no : {"", "-", "01", "+1", "1.", ".5", "1e", "1e+", "0x10", "1 ", "NaN", "1.5.2"}) {
    EXPECT_FALSE(json_number(no)) << no;
  }
}

TEST(JsonString, TokensUnescapeOrAreRefused) {
  struct Case {
    std::string_view token;
    std::optional<std::string> text;  // nothing: not a JSON string
  } cases[] = {
      {R"("plain")", "plain"},
      {"\"trailing space\" \n", "trailing space"},
      {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
      {R"("\u00e9\u20AC")", "\xC3\xA9\xE2\x82\xAC"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\ud83d")", std::nullopt},         // a high surrogate alone
      {R"("\ude00")", std::nullopt},         // a low surrogate alone
      {R"("\ud83d\u0041")", std::nullopt},   // a high surrogate before no low one
      {R"("\x41")", std::nullopt},
      {R"("\u12")", std::nullopt},
      {R"("ends in \")", std::nullopt},
      {"no quotes", std::nullopt},
      {"\"", std::nullopt},
  };
  for (const auto& c : cases) {
    StringPrefix prefix(1000);
    const bool ok = append_string_prefix(c.token, prefix);
    EXPECT_EQ(ok, c.text.has_value()) << c.token;
    if (c.text) {
      EXPECT_EQ(prefix.text, *c.text) << c.token;
    }
  }
}

// A text unescaped only as far as a cap keeps gives the same cut as the
// whole text, also when joined from pieces and when the cut falls inside
// a character.
TEST(JsonString, PrefixCutsAsTheWholeText) {
  const std::string wide = "\xE2\x82\xAC";  // three bytes, one character
  std::string many_wide;
  for (int i = 0; i < 3000; ++i) many_wide += wide;
  struct Case {
    std::string text;
    std::size_t cap;
  } cases[] = {
      {std::string(100000, 'x'), 280},
      {many_wide, 280},
      {"  " + std::string(5000, 'y') + "  ", 1200},
      {std::string(279, 'z'), 280},
      {std::string(281, 'z'), 280},
  };
  for (const auto& c : cases) {
    StringPrefix whole(c.cap);
    ASSERT_TRUE(append_string_prefix("\"" + c.text + "\"", whole));
    EXPECT_EQ(cut_chars(whole.text, c.cap), cut_chars(c.text, c.cap)) << c.text.size();
    EXPECT_LE(whole.text.size(), 4 * (2 * c.cap + 2)) << "read no further than the cut needs";

    // The same text in pieces of 7 bytes (never inside a character here).
    StringPrefix pieces(c.cap);
    for (std::size_t at = 0; at < c.text.size(); at += 3 * 7) {
      ASSERT_TRUE(append_string_prefix("\"" + c.text.substr(at, 3 * 7) + "\"", pieces));
    }
    EXPECT_EQ(cut_chars(pieces.text, c.cap), cut_chars(c.text, c.cap)) << c.text.size();
  }
}

TEST(JsonString, HoldsCutCountsCharacters) {
  EXPECT_FALSE(holds_cut(std::string(10, 'a'), 10));
  EXPECT_TRUE(holds_cut(std::string(11, 'a'), 10));
  EXPECT_FALSE(holds_cut("   " + std::string(10, 'a') + "   ", 10));  // white space around does not count
  std::string wide;
  for (int i = 0; i < 10; ++i) wide += "\xE2\x82\xAC";
  EXPECT_FALSE(holds_cut(wide, 10));  // 30 bytes, 10 characters
  EXPECT_TRUE(holds_cut(wide + "b", 10));
}

// The first occurrence of each key is read, as the DOM reads it; counts
// read as the whole reading reads them.
TEST(OnDemandRead, FirstKeyAndCounts) {
  struct Case {
    std::string json;
    std::optional<std::string_view> text;
    std::uint64_t count;
    bool ok;
  } cases[] = {
      {R"({"t":"first","t":"second","n":5})", "first", 5, true},
      {R"({"n":18446744073709551615,"t":1})", std::nullopt, 18446744073709551615ULL, true},
      {R"({"n":18446744073709551616})", std::nullopt, 0, true},  // beyond 64 bits: 0
      {R"({"n":-1})", std::nullopt, 0, true},
      {R"({"n":2.5})", std::nullopt, 0, true},
      {R"({"n":"7"})", std::nullopt, 0, true},  // a text is no count
      {R"({"n":01})", std::nullopt, 0, false},  // not JSON
  };
  for (const auto& c : cases) {
    simdjson::padded_string padded(c.json);
    simdjson::ondemand::parser parser;
    simdjson::ondemand::document doc;
    ASSERT_EQ(parser.iterate(padded).get(doc), simdjson::SUCCESS);
    simdjson::ondemand::object o;
    ASSERT_EQ(doc.get_object().get(o), simdjson::SUCCESS);
    static constexpr std::string_view keys[] = {"t", "n"};
    std::optional<std::string_view> text;
    std::uint64_t count = 0;
    const bool ok = ondemand_read::each_field(o, keys, [&](std::size_t k, simdjson::ondemand::value& v) {
      return k == 0 ? ondemand_read::read_string(v, text) : ondemand_read::read_count(v, count);
    });
    EXPECT_EQ(ok, c.ok) << c.json;
    if (!c.ok) continue;
    EXPECT_EQ(text, c.text) << c.json;
    EXPECT_EQ(count, c.count) << c.json;
  }
}

// The start of a line too long to read, cut anywhere, made whole JSON: a
// string value cut inside ends at its last whole character, anything else
// is cut back to the last point where the text may end.
TEST(JsonString, ACutObjectIsClosedWhereItCanEnd) {
  struct Case {
    std::string_view head;
    std::optional<std::string_view> whole;
  } cases[] = {
      {R"({"type":"user","message":{"content":"look at th)", R"({"type":"user","message":{"content":"look at th"}})"},
      {R"({"a":[{"t":"x\)", R"({"a":[{"t":"x"}]})"},             // half an escape
      {R"({"a":"x\u00)", R"({"a":"x"})"},
      {R"({"a":"x\n)", R"({"a":"x\n"})"},
      {"{\"a\":\"\xC3\xA9\xE2\x82", "{\"a\":\"\xC3\xA9\"}"},    // half a character
      {R"({"a":"b","c)", R"({"a":"b"})"},                         // inside a key
      {R"({"a":"b","c":)", R"({"a":"b"})"},
      {R"({"a":[1,{"b":tr)", R"({"a":[1,{}]})"},                  // inside a literal
      {R"({"a":12)", R"({})"},                                    // a number may go on
      {R"({"a":12,"b":[)", R"({"a":12,"b":[]})"},
      {R"(  {"a":{"b":"c"}} more)", R"(  {"a":{"b":"c"}})"},
      {R"({{{{)", R"({})"},
      {R"([1,2)", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = closed_json_prefix(c.head);
    ASSERT_EQ(got.has_value(), c.whole.has_value()) << c.head;
    if (!got) continue;
    EXPECT_EQ(*got, *c.whole) << c.head;
    EXPECT_TRUE(parse_json(*got).has_value()) << *got;
  }
}

}  // namespace
}  // namespace zelto
