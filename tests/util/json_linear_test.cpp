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

TEST(JsonLinear, RepeatedKeysAreFoundInOnePass) {
  const std::string text = "[" + repeated(R"({"a":1,"b":[{}]})", 200000) + R"(,{"a":1,"a":2}])";
  EXPECT_EQ(repeated_keys(text), std::vector<std::string>{"/200000/a"});
}

}  // namespace
}  // namespace zelto
