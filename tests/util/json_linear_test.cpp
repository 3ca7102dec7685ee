// Large documents parse in time linear in their size: long arrays of objects
// (a to-do list, a conversation, a patch) once made every close walk the
// whole enclosing container. ctest bounds each test, so a quadratic parse
// fails here instead of running for minutes.
#include <gtest/gtest.h>

#include <string>

#include "util/json.hpp"

namespace zelto {
namespace {

std::string repeated(std::string_view piece, std::size_t n, std::string_view sep = ",") {
  std::string out;
  out.reserve(n * (piece.size() + sep.size()));
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += sep;
    out += piece;
  }
  return out;
}

TEST(JsonLinear, LongArraysOfObjectsParse) {
  struct Case {
    std::string text;
    std::size_t elements;
  };
  const Case cases[] = {
      {R"({"todos":[)" + repeated("{}", 150000) + "]}", 150000},
      {"[" + repeated("[{}]", 150000) + "]", 150000},
  };
  for (const auto& c : cases) {
    const auto doc = parse_json(c.text);
    ASSERT_TRUE(doc);
    const Json& list = doc->is_array() ? *doc : doc->begin().value();
    EXPECT_EQ(list.size(), c.elements);
    const auto sorted = parse_json_sorted(c.text);
    ASSERT_TRUE(sorted);
  }
}

// An object of many distinct keys: each new key once scanned every key
// before it, so 200,000 keys took tens of seconds.
std::string many_keys(std::size_t n, std::string_view prefix = "k") {
  std::string out = "{";
  out.reserve(n * 16);
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ',';
    out += '"';
    out += prefix;
    out += std::to_string(i);
    out += "\":";
    out += std::to_string(i);
  }
  out += '}';
  return out;
}

TEST(JsonLinear, ObjectsOfManyKeysParse) {
  constexpr std::size_t kKeys = 200000;
  const std::string object_text = many_keys(kKeys);
  const std::string cases[] = {object_text, R"([{},)" + many_keys(kKeys, "j") + "]"};
  for (const auto& text : cases) {
    const auto doc = parse_json(text);
    ASSERT_TRUE(doc);
    const Json& object = doc->is_array() ? (*doc)[1] : *doc;
    ASSERT_EQ(object.size(), kKeys);
    // The keys stay in the order written.
    std::size_t i = 0, out_of_place = 0;
    for (const auto& [key, value] : object.items()) out_of_place += value != Json(i++);
    EXPECT_EQ(out_of_place, 0u);
    const std::string last = doc->is_array() ? "j199999" : "k199999";
    EXPECT_EQ(count_at(object, last), kKeys - 1);
    EXPECT_EQ(count_at(object, "k200000"), std::nullopt);
  }
  EXPECT_TRUE(parse_json_sorted(object_text));
  EXPECT_TRUE(repeated_keys(object_text).empty());
}

TEST(JsonLinear, ObjectsBuiltKeyByKeyAndCopied) {
  constexpr std::size_t kKeys = 200000;
  Json built = Json::object();
  for (std::size_t i = 0; i < kKeys; ++i) built["k" + std::to_string(i)] = i;
  for (std::size_t i = 0; i < kKeys; i += 7) ASSERT_EQ(count_at(built, "k" + std::to_string(i)), i);
  Json copy = built;
  copy.erase("k0");
  EXPECT_EQ(copy.size(), kKeys - 1);
  EXPECT_EQ(count_at(copy, "k199999"), kKeys - 1);
  EXPECT_EQ(count_at(copy, "k0"), std::nullopt);
  EXPECT_EQ(count_at(built, "k0"), 0u);
  std::string text;
  append_json(text, built);
  EXPECT_EQ(parse_json(text), built);
}

TEST(JsonLinear, RepeatedKeysAreFoundInOnePass) {
  const std::string text = "[" + repeated(R"({"a":1,"b":[{}]})", 200000) + R"(,{"a":1,"a":2}])";
  EXPECT_EQ(repeated_keys(text), std::vector<std::string>{"/200000/a"});
}

}  // namespace
}  // namespace zelto
