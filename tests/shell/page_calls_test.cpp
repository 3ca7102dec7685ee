#include "shell/page_calls.hpp"

#include <gtest/gtest.h>

namespace zelto {
namespace {

TEST(PageCallsTest, TheCallsOfAPageThatWentAreWaitedForNoMore) {
  PageCalls calls;
  int settled = 0;
  calls.settled = [&] { ++settled; };
  const auto old_call = calls.begin();
  calls.begin();
  calls.page_gone();
  // Nothing waits now, and the panel is told so at once.
  EXPECT_FALSE(calls.waiting());
  EXPECT_EQ(settled, 1);
  EXPECT_FALSE(calls.current(old_call));

  // The next page's call waits; the old call's late answer neither ends it
  // nor settles anything.
  const auto new_call = calls.begin();
  EXPECT_TRUE(calls.current(new_call));
  calls.end(old_call);
  EXPECT_TRUE(calls.waiting());
  EXPECT_EQ(settled, 1);
  calls.end(new_call);
  EXPECT_FALSE(calls.waiting());
  EXPECT_EQ(settled, 2);
}

}  // namespace
}  // namespace zelto
