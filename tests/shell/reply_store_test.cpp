#include "shell/reply_store.hpp"

#include <gtest/gtest.h>

#include <set>

namespace zelto {
namespace {

using namespace std::chrono_literals;

auto text(std::string s) { return std::make_shared<const std::string>(std::move(s)); }

TEST(ReplyStore, AnAnswerIsGivenOnceUnderItsName) {
  ReplyStore store;
  const std::string a = store.put(text("first"));
  const std::string b = store.put(text("second"));
  EXPECT_NE(a, b);
  ASSERT_NE(store.take(b), nullptr);
  const auto first = store.take(a);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*first, "first");
  EXPECT_EQ(store.take(a), nullptr) << "an answer is served once";
  EXPECT_EQ(store.take(""), nullptr);
  EXPECT_EQ(store.take("0123456789abcdef0123456789abcdef"), nullptr);
  EXPECT_EQ(store.waiting(), 0u);
}

TEST(ReplyStore, NamesAreLongRandomAndNeverRepeat) {
  ReplyStore store;
  std::set<std::string> names;
  for (int i = 0; i < 200; ++i) {
    const std::string name = store.put(text("x"));
    EXPECT_EQ(name.size(), 32u);
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 200u);
}

TEST(ReplyStore, AnswersNobodyFetchedAreDroppedAfterTheirTime) {
  auto now = std::chrono::steady_clock::time_point{} + 1h;
  ReplyStore store(2min, [&] { return now; });
  const std::string old_name = store.put(text("old"));
  now += 90s;
  const std::string fresh_name = store.put(text("fresh"));
  now += 40s;  // the first has waited 130 s, the second 40 s
  EXPECT_EQ(store.take(old_name), nullptr);
  const auto fresh = store.take(fresh_name);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(*fresh, "fresh");
  // Putting also clears what went stale, so a page that never fetches does
  // not make the store grow.
  store.put(text("a"));
  now += 3min;
  store.put(text("b"));
  EXPECT_EQ(store.waiting(), 1u);
}

TEST(ReplyStore, TheReferenceEnvelopeNamesTheAnswer) {
  EXPECT_EQ(reply_reference_envelope("ab12"), R"({"ok":true,"ref":"ab12"})");
}

}  // namespace
}  // namespace zelto
