/*
 * Checks that decode_base64 accepts full, correctly padded groups of the standard alphabet,
 * including the empty text, and answers nothing for anything else.
 */
#include <gtest/gtest.h>

#include "util/base64.hpp"

namespace zelto {
namespace {

TEST(Base64, StrictStandardAlphabet) {
  EXPECT_EQ(decode_base64("aGk="), "hi");
  EXPECT_EQ(decode_base64("aGkh"), "hi!");
  EXPECT_EQ(decode_base64("aA=="), "h");
  EXPECT_EQ(decode_base64(""), "");
  // The bad inputs are: a short group, too much padding, padding in the middle, a space, URL-safe
  // letters, and padding followed by more data.
  for (const char* bad : {"aGk", "a===", "aG=k", "aG k", "aG-_", "aA==aA=="}) {
    EXPECT_EQ(decode_base64(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace zelto
