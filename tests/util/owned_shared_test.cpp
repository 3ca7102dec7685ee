// OwnedShared: the owner takes the value back only when no share is held,
// and then after everything the last holder did with it. The order is
// checked by ThreadSanitizer (`make tsan-test`): a move out that raced with
// the last holder's reads fails there.
#include "util/owned_shared.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace zelto {
namespace {

TEST(OwnedShared, MovedOutWhenNoShareIsHeldElseCopied) {
  OwnedShared<std::string> owned(std::string(100, 'a'));
  auto share = owned.share();
  EXPECT_FALSE(owned.sole());
  EXPECT_EQ(owned.take_or_copy(), std::string(100, 'a'));
  EXPECT_TRUE(owned);  // copied: the holder keeps it
  share.reset();
  EXPECT_TRUE(owned.sole());
  EXPECT_EQ(owned.take_or_copy(), std::string(100, 'a'));
  EXPECT_FALSE(owned);  // moved out
}

// A share read and dropped on another thread: once the owner sees itself
// the sole holder, it moves the value out and changes it.
TEST(OwnedShared, TakesTheValueOnlyAfterTheLastHolderOnAnotherThread) {
  for (int round = 0; round < 50; ++round) {
    OwnedShared<std::string> owned(std::string(64, 'a' + round % 26));
    std::size_t seen = 0;
    std::thread holder([share = owned.share(), &seen]() mutable {
      for (char c : *share) seen += c != 0;
      share.reset();
    });
    while (!owned.sole()) std::this_thread::yield();
    std::string taken = owned.take_or_copy();
    taken.assign(64, 'z');
    holder.join();
    EXPECT_EQ(seen, 64u);
    EXPECT_FALSE(owned);
  }
}

}  // namespace
}  // namespace zelto
