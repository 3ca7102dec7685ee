#include "shell/reply_store.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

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

// A long answer is served in bounded pieces, in order, each asked for on its
// own, so that other answers can travel between them; the name is forgotten
// with the last piece.
TEST(ReplyStore, ALongAnswerIsServedInBoundedPieces) {
  auto now = std::chrono::steady_clock::time_point{} + 1h;
  ReplyStore store(2min, [&] { return now; });
  std::string whole;
  for (int i = 0; whole.size() < 2500; ++i) whole += std::to_string(i) + ",";
  const std::string name = store.put(text(whole));
  std::string joined;
  std::vector<std::size_t> sizes;
  while (auto piece = store.take_piece(name, 1000)) {
    ASSERT_NE(piece->text, nullptr);
    sizes.push_back(piece->size);
    joined.append(*piece->text, piece->from, piece->size);
    // A fetch that goes on keeps the answer however long it takes.
    now += 90s;
    ASSERT_LE(sizes.size(), 3u);
  }
  EXPECT_EQ(joined, whole);
  EXPECT_EQ(sizes, (std::vector<std::size_t>{1000, 1000, whole.size() - 2000}));
  EXPECT_EQ(store.waiting(), 0u);
  EXPECT_EQ(store.take(name), nullptr);
  // One left half-fetched goes at its time after its last piece.
  const std::string half = store.put(text(whole));
  ASSERT_TRUE(store.take_piece(half, 1000));
  now += 2min;
  EXPECT_FALSE(store.take_piece(half, 1000));
  // The default piece is bounded too.
  const std::string big = store.put(text(std::string(kReplyPieceBytes + 10, 'x')));
  EXPECT_EQ(store.take_piece(big)->size, kReplyPieceBytes);
  EXPECT_EQ(store.take_piece(big)->size, 10u);
  EXPECT_FALSE(store.take_piece(big));
}

// An answer nobody fetches goes at its time on the timer, not only when the
// next one is put: a large reply must not stay held for good.
TEST(ReplyStore, AnswersNobodyFetchedAreDroppedOnTheTimer) {
  auto now = std::chrono::steady_clock::time_point{} + 1h;
  std::vector<std::chrono::milliseconds> armed;  // the timers asked for, in order
  ReplyStore store(2min, [&] { return now; }, [&](ReplyStore&, std::chrono::milliseconds after) { armed.push_back(after); });
  store.put(text(std::string(1000, 'a')));
  ASSERT_EQ(armed, std::vector<std::chrono::milliseconds>{2min});
  now += 30s;
  const std::string second = store.put(text("b"));
  EXPECT_EQ(armed.size(), 1u) << "one timer at a time";
  // The timer fires: the first is due, the second has 30 s left.
  now += 90s;
  EXPECT_EQ(store.sweep(), std::optional<std::chrono::milliseconds>(30s));
  EXPECT_EQ(store.waiting(), 1u);
  ASSERT_EQ(armed.size(), 2u);
  EXPECT_EQ(armed.back(), 30s);
  now += 30s;
  EXPECT_EQ(store.sweep(), std::nullopt);
  EXPECT_EQ(store.waiting(), 0u);
  EXPECT_EQ(armed.size(), 2u) << "nothing waits, no timer";
  EXPECT_EQ(store.take(second), nullptr);
  // A later answer arms the timer again.
  store.put(text("c"));
  ASSERT_EQ(armed.size(), 3u);
  EXPECT_EQ(armed.back(), 2min);
}

TEST(ReplyStore, TheReferenceEnvelopeNamesTheAnswer) {
  EXPECT_EQ(reply_reference_envelope("ab12", 300000), R"({"ok":true,"ref":"ab12","size":300000})");
}

}  // namespace
}  // namespace zelto
