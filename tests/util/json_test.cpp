#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "util/json.hpp"
#include "util/sat.hpp"

namespace zelto {
namespace {

TEST(TolerantJson, MissingAndWrongTypesReadAsAbsent) {
  const Json v = *parse_json(
      R"({"s":"x","n":5,"neg":-3,"f":2.5,"big":18446744073709551615,"t":true,"f0":false,"nul":null})");
  EXPECT_EQ(text_at(v, "s"), "x");
  EXPECT_EQ(text_at(v, "n"), std::nullopt);
  EXPECT_EQ(count_at(v, "n"), 5u);
  EXPECT_EQ(count_at(v, "neg"), std::nullopt);
  EXPECT_EQ(count_at(v, "f"), std::nullopt);
  EXPECT_EQ(count_at(v, "big"), UINT64_MAX);
  EXPECT_EQ(int_at(v, "big"), std::nullopt);
  EXPECT_EQ(int_at(v, "neg"), -3);
  EXPECT_EQ(number_at(v, "f"), 2.5);
  EXPECT_TRUE(true_at(v, "t"));
  EXPECT_FALSE(true_at(v, "s"));
  EXPECT_TRUE(false_at(v, "f0"));
  EXPECT_FALSE(false_at(v, "nul"));
  EXPECT_EQ(bool_at(v, "missing"), std::nullopt);
  EXPECT_EQ(text_at(Json::array({1}), "s"), std::nullopt);
}

TEST(NullableJson, AbsentAndNonFiniteValuesAreNull) {
  EXPECT_EQ(value_or_null(std::optional<std::string>("a")), Json("a"));
  EXPECT_EQ(value_or_null(std::optional<std::string>("")), Json(""));
  EXPECT_EQ(value_or_null(std::optional<std::string>()), Json(nullptr));
  EXPECT_EQ(value_or_null(std::optional<std::int64_t>(-3)), Json(-3));
  EXPECT_EQ(value_or_null(std::optional<std::int64_t>(0)), Json(0));
  EXPECT_EQ(value_or_null(std::optional<std::int64_t>()), Json(nullptr));
  const struct {
    std::optional<double> v;
    const char* json;
  } cases[] = {
      {1.5, "1.5"},
      {0.0, "0.0"},
      {std::nullopt, "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(finite_or_null(c.v).dump(), c.json) << c.json;
}

TEST(ParseJson, RefusesBadAndTooDeepDocuments) {
  EXPECT_FALSE(parse_json("[1,"));
  EXPECT_FALSE(parse_json("{} x"));
  EXPECT_TRUE(parse_json(" {\"a\":1} "));
  EXPECT_TRUE(parse_json(std::string(200, '[') + std::string(200, ']')));
  EXPECT_FALSE(parse_json(std::string(100000, '[') + std::string(100000, ']')));
  // Integers beyond 64 bits read as floats, not as failures.
  auto big = parse_json(R"({"n":123456789012345678901234567890})");
  ASSERT_TRUE(big);
  EXPECT_EQ(count_at(*big, "n"), std::nullopt);
}

TEST(ParseJson, DepthIsCountedOutsideStrings) {
  EXPECT_TRUE(nests_deeper_than("[[[]]]", 2));
  EXPECT_FALSE(nests_deeper_than("[[[]]]", 3));
  // Brackets inside strings, escaped quotes included, are text.
  EXPECT_FALSE(nests_deeper_than(R"(["[[[[\"[[[[", "{{{{"])", 1));
  EXPECT_TRUE(nests_deeper_than(R"(["\\", [[]]])", 2));
  const std::string deep = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
  EXPECT_TRUE(parse_json(deep));
  EXPECT_FALSE(parse_json("[" + deep + "]"));
  EXPECT_FALSE(parse_json_sorted("[" + deep + "]"));
  // A string full of brackets is no nesting at all.
  const auto text = parse_json("\"" + std::string(1000, '[') + "\"");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->get<std::string>().size(), 1000u);
}

// The one rule by which scans of JSON text step over a string: from its
// opening quote to just past its closing one, a backslash taking the byte
// after it; a string that does not end runs to the end of the text.
TEST(JsonStringEnd, StepsOverOneString) {
  struct Case {
    std::string text;
    std::size_t open;
    std::size_t end;
    bool ends;  // the string is closed in the text
  };
  const Case cases[] = {
      {R"("abc")", 0, 5, true},
      {R"("" ")", 0, 2, true},
      {R"([1,"x",2])", 3, 6, true},
      {R"("a\"b" ")", 0, 6, true},           // an escaped quote is text
      {R"("a\\" ")", 0, 5, true},            // an escaped backslash, then the end
      {R"("a\\\"b" ")", 0, 8, true},         // an escaped backslash, then an escaped quote
      {R"("\u0022" ")", 0, 8, true},         // a quote written as \u0022 is text
      {R"("\ud83d" ")", 0, 8, true},         // a lone high surrogate escape
      {R"("\udc00\ud83d" ")", 0, 14, true},  // a lone low half, then a lone high half
      {R"("\ud83d\ude00" ")", 0, 14, true},  // a pair
      {"\"a\x01\nb\" \"", 0, 6, true},       // control bytes are text to a scan
      {R"("abc)", 0, 4, false},              // unterminated
      {R"("abc\)", 0, 5, false},             // a backslash at the end
      {R"("abc\")", 0, 6, false},            // the last quote escaped
      {R"(")", 0, 1, false},                 // a lone quote
      {R"(x")", 1, 2, false},                // a quote as the last byte
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_string_end(c.text, c.open), c.end) << c.text;
    // The nesting scan steps over strings by the same rule: brackets after
    // a closed string count, after an unclosed one they are its text.
    const std::string nested = "[" + c.text.substr(c.open, c.end - c.open) + "[]]";
    EXPECT_EQ(nests_deeper_than(nested, 1), c.ends) << nested;
  }
}

TEST(ParseJson, RepeatedKeysArePointedAt) {
  struct Case {
    std::string_view text;
    std::vector<std::string> pointers;
  };
  const Case cases[] = {
      {R"({"a":1,"b":2})", {}},
      {R"({"a":1,"a":2})", {"/a"}},
      {R"({"kind":"invoke","args":{"req":{"model":"a","x":[1,{"k":0,"k":1}],"model":"b"}}})",
       {"/args/req/x/1/k", "/args/req/model"}},
      {R"([{"a":1},{"a":2}])", {}},
      {R"({"a/b~":{"c":1,"c":1}})", {"/a~1b~0/c"}},
      {R"({"a":1,"a":2)", {}},  // not JSON
  };
  for (const auto& c : cases) EXPECT_EQ(repeated_keys(c.text), c.pointers) << c.text;
  // The document itself keeps the last value.
  EXPECT_EQ(text_at(*parse_json(R"({"m":"a","m":"b"})"), "m"), "b");
}

// Objects keep their keys in the order first written, and a key given twice
// keeps its last value at the place it first took, whatever the object's size
// (small objects are scanned, large ones indexed).
TEST(JsonObjects, KeysKeepTheirOrderAndRepeatsKeepTheLastValue) {
  for (const std::size_t n : {std::size_t{3}, std::size_t{40}, std::size_t{5000}}) {
    std::string text = "{";
    for (std::size_t i = n; i-- > 0;) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += R"("k1":"again","z":true,"k0":"last"})";
    const auto doc = parse_json(text);
    ASSERT_TRUE(doc) << n;
    ASSERT_EQ(doc->size(), n + 1) << n;
    auto it = doc->begin();
    EXPECT_EQ(it.key(), "k" + std::to_string(n - 1)) << n;
    EXPECT_EQ(text_at(*doc, "k1"), "again") << n;
    EXPECT_EQ(text_at(*doc, "k0"), "last") << n;
    EXPECT_EQ(std::prev(doc->end()).key(), "z") << n;
    EXPECT_EQ(std::prev(doc->end(), 3).key(), "k1") << n;

    // Erasing, inserting and copying keep every key findable.
    Json edited = *doc;
    edited.erase("k1");
    edited["added"] = 1;
    edited.erase(edited.begin());
    EXPECT_EQ(edited.size(), n) << n;
    EXPECT_EQ(member(edited, "k1"), nullptr) << n;
    EXPECT_EQ(count_at(edited, "added"), 1u) << n;
    EXPECT_EQ(member(edited, "k" + std::to_string(n - 1)), nullptr) << n;
    EXPECT_EQ(text_at(edited, "k0"), "last") << n;
    EXPECT_TRUE(true_at(edited, "z")) << n;
    edited.update(Json{{"k0", 5}, {"new", 6}});
    EXPECT_EQ(count_at(edited, "k0"), 5u) << n;
    EXPECT_EQ(count_at(edited, "new"), 6u) << n;
    Json moved = std::move(edited);
    EXPECT_EQ(count_at(moved, "new"), 6u) << n;
    moved.clear();
    EXPECT_EQ(member(moved, "new"), nullptr) << n;
    moved["new"] = 7;
    EXPECT_EQ(count_at(moved, "new"), 7u) << n;
  }
}

TEST(ParseJson, LoneSurrogateEscapesReadAsReplacementCharacters) {
  const std::string fffd = "\xef\xbf\xbd";
  const struct {
    std::string text;
    std::optional<std::string> mended;  // nothing: left as it is
    std::string read;                   // the string the document holds
  } cases[] = {
      {R"(["cut \ud83d"])", R"(["cut \ufffd"])", "cut " + fffd},
      {R"(["\uD83D\u0041"])", R"(["\ufffd\u0041"])", fffd + "A"},
      {R"(["\udc00\ud83d"])", R"(["\ufffd\ufffd"])", fffd + fffd},
      {R"(["\ud83d\ud83d\ude00"])", R"(["\ufffd\ud83d\ude00"])", fffd + "\xf0\x9f\x98\x80"},
      {R"(["\ud83d\ude00"])", std::nullopt, "\xf0\x9f\x98\x80"},
      {R"(["\\ud83d"])", std::nullopt, "\\ud83d"},
      {R"(["\\\ud83d"])", R"(["\\\ufffd"])", "\\" + fffd},
      {R"(["\u00e9 \n"])", std::nullopt, "\xc3\xa9 \n"},
      {R"(["end \ud83)", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(mend_lone_surrogates(c.text), c.mended) << c.text;
    const auto doc = parse_json(c.text);
    if (c.read.empty()) {
      EXPECT_FALSE(doc) << c.text;
      continue;
    }
    ASSERT_TRUE(doc) << c.text;
    EXPECT_EQ((*doc)[0], c.read) << c.text;
    EXPECT_TRUE(parse_json_sorted(c.text)) << c.text;
  }
  // Repeated keys are still pointed at in such a text.
  EXPECT_EQ(repeated_keys(R"({"a":"\ud83d","a":1})"), std::vector<std::string>{"/a"});
}

TEST(Saturating, ClampsInsteadOfWrapping) {
  EXPECT_EQ(sat_add(UINT64_MAX - 1, std::uint64_t{5}), UINT64_MAX);
  EXPECT_EQ(sat_add(INT64_MAX, std::int64_t{1}), INT64_MAX);
  EXPECT_EQ(sat_add(INT64_MIN, std::int64_t{-1}), INT64_MIN);
  EXPECT_EQ(sat_sub(INT64_MIN, std::int64_t{1}), INT64_MIN);
  EXPECT_EQ(sat_mul(INT64_MAX, std::int64_t{-2}), INT64_MIN);
  EXPECT_EQ(sat_mul(std::uint64_t{1} << 40, std::uint64_t{1} << 40), UINT64_MAX);
  EXPECT_EQ(sat_u32(std::uint64_t{1} << 33), UINT32_MAX);
}

}  // namespace
}  // namespace zelto
