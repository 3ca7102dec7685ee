/*
 * Checks that errno_text gives the system's message for an error number, os_error_text appends the
 * number, and an unknown number is named.
 */
#include "util/os_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace zelto {
namespace {

TEST(ErrnoText, TheSystemsWordsWithAndWithoutTheNumber) {
  EXPECT_EQ(errno_text(ENOENT), "No such file or directory");
  EXPECT_EQ(errno_text(EACCES), "Permission denied");
  EXPECT_EQ(os_error_text(EACCES), "Permission denied (os error 13)");
  EXPECT_EQ(errno_text(99999), "Unknown error 99999");
}

}  // namespace
}  // namespace zelto
