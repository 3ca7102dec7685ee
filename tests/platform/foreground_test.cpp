/*
 * Checks two string helpers. cut_utf16_units shortens UTF-8 text to a limit counted in UTF-16
 * units without splitting a character, and path_file_name takes whatever follows the last slash or
 * backslash.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/foreground.hpp"

namespace zelto {
namespace {

// With 510 'a' and a surrogate pair the total is 512 units, over 511, so the whole pair is
// dropped. With 509 'a' the pair ends at exactly 511 units and only the 'b' is cut. "éxa" shows
// that é counts as one unit while taking two bytes.
TEST(CutUtf16Units, KeepsWholeCharactersWithinTheLimit) {
  struct Case {
    std::string text;
    std::size_t units;
    std::string expected;
  };
  const std::string face = "\xF0\x9F\x98\x80";  // U+1F600: two UTF-16 units
  const Case cases[] = {
      {"short", 511, "short"},
      {std::string(600, 'a'), 511, std::string(511, 'a')},
      {std::string(510, 'a') + face, 511, std::string(510, 'a')},  // the pair would not fit
      {std::string(509, 'a') + face + "b", 511, std::string(509, 'a') + face},
      {std::string(600, 'a').replace(0, 3, "\xC3\xA9" "x"), 3, "\xC3\xA9" "xa"},
      {"a\xFF" "b", 511, "a\xEF\xBF\xBD" "b"},  // an invalid byte counts as U+FFFD
      {"", 511, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_utf16_units(c.text, c.units), c.expected) << c.text;
}

TEST(PathFileName, SplitsAtEitherSeparator) {
  EXPECT_EQ(path_file_name("/usr/share/code/code"), "code");
  EXPECT_EQ(path_file_name("C:\\Program Files\\Code.exe"), "Code.exe");
  EXPECT_EQ(path_file_name("plain"), "plain");
  // A path ending in a separator has an empty file name.
  EXPECT_EQ(path_file_name("/trailing/"), "");
}

}  // namespace
}  // namespace zelto
