// Large documents parse in time linear in their size: long arrays of objects
// (a to-do list, a conversation, a patch) once made every close walk the
// whole enclosing container. ctest bounds each test, so a quadratic parse
// fails here instead of running for minutes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/colliding_keys.hpp"
#include "util/json.hpp"

namespace zelto {
namespace {

using namespace testing_keys;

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


// The pairs of keys that share a value of `value_of`: the key comparisons a
// hash table makes over them when `value_of` picks their slot.
template <class Value>
std::uint64_t pairs_sharing(const std::vector<std::string>& keys, Value value_of) {
  std::map<std::uint64_t, std::uint64_t> groups;
  for (const auto& k : keys) ++groups[value_of(k)];
  std::uint64_t pairs = 0;
  for (const auto& [value, n] : groups) pairs += n * (n - 1) / 2;
  return pairs;
}

// Keys written to collide under a fixed hash made every lookup in an
// object's index walk all of them: an object of such keys took time
// quadratic in its keys. The object index's hash takes a seed the input
// cannot know, so the same keys spread out like any others.
TEST(JsonLinear, KeysCraftedToCollideSpreadOut) {
  const auto keys = keys_of_one_std_hash(4096);
  const std::uint64_t n = keys.size();
  // The keys are what they claim: one value of the standard library's hash.
  ASSERT_EQ(pairs_sharing(keys, [](const std::string& k) { return std::hash<std::string_view>{}(k); }),
            n * (n - 1) / 2);

  const JsonKeyHash hash;
  EXPECT_EQ(pairs_sharing(keys, [&](const std::string& k) { return hash(k); }), 0u);
  // In a table of n slots about n / 2 pairs share a slot; all of them would
  // be n * (n - 1) / 2.
  const auto same_slot = pairs_sharing(keys, [&](const std::string& k) { return hash(k) & (n - 1); });
  EXPECT_LT(same_slot, 2 * n);

  // The object of those keys keeps each of them, in the order written.
  std::string text = "{";
  for (std::size_t i = 0; i < keys.size(); ++i) text += (i ? "," : "") + quoted(keys[i]) + ":" + std::to_string(i);
  text += "}";
  const auto doc = parse_json(text);
  ASSERT_TRUE(doc);
  ASSERT_EQ(doc->size(), keys.size());
  std::size_t i = 0, out_of_place = 0;
  for (const auto& [key, value] : doc->items()) out_of_place += key != keys[i] || value != Json(i++);
  EXPECT_EQ(out_of_place, 0u);
  EXPECT_EQ(count_at(*doc, keys.back()), keys.size() - 1);
  EXPECT_TRUE(repeated_keys(text).empty());
}

// Run by the test below in a process of its own: prints the hash of one key.
TEST(JsonLinear, PrintsTheHashOfAKey) {
  if (!std::getenv("ZELTO_PRINT_KEY_HASH")) GTEST_SKIP() << "run by KeyHashDiffersBetweenProcesses";
  std::printf("KEY_HASH=%zu\n", JsonKeyHash{}("composerData"));
}

// The seed is drawn anew by each process: what one process's hash reveals
// does not carry over to the next.
TEST(JsonLinear, KeyHashDiffersBetweenProcesses) {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  ASSERT_FALSE(ec);
  const std::string command =
      "ZELTO_PRINT_KEY_HASH=1 '" + self.native() + "' --gtest_filter=JsonLinear.PrintsTheHashOfAKey";
  const auto other = [&] {
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return std::string();
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) {
      const std::string line = buf;
      if (line.rfind("KEY_HASH=", 0) == 0) out = line.substr(9, line.find('\n') - 9);
    }
    ::pclose(p);
    return out;
  };
  const std::string first = other();
  const std::string second = other();
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  const std::string own = std::to_string(JsonKeyHash{}("composerData"));
  EXPECT_NE(first, second);
  EXPECT_NE(first, own);
}

}  // namespace
}  // namespace zelto
