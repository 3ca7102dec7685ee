#include <gtest/gtest.h>

#include "util/text.hpp"

namespace zelto {
namespace {

TEST(LossyUtf8, ReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF" "b", "a\uFFFD" "b"},
      {"\xC3", "\uFFFD"},                         // truncated at the end
      {"\xE2\x82" "x", "\uFFFD" "x"},              // one replacement for a cut sequence
      {"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},     // an encoded surrogate
      {"\xC0\xAF", "\uFFFD\uFFFD"},               // overlong
      {"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // beyond U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(lossy_utf8(c.in), c.out);
}

TEST(CutChars, Table) {
  struct Case {
    std::string in;
    std::size_t n;
    std::string out;
  };
  const Case cases[] = {
      {"  hello world  ", 5, "hello\u2026"},
      {"hello", 5, "hello"},
      {"   \t\n ", 5, ""},
      {"x", 0, "\u2026"},
      {"\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9\u00e9"},  // characters, not bytes
      {"\u00e9\u00e9\u00e9\u00e9", 3, "\u00e9\u00e9\u00e9\u2026"},
      {"  abc  ", 3, "abc"},                              // longer only by blanks
      {"\u3000\u00a0text\u2029", 10, "text"},             // Unicode white space
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 1, "\xF0\x9F\x98\x80\u2026"},
      {"", 3, ""},
      // Texts long enough to be counted eight bytes at a time, the cut
      // falling on each kind of byte.
      {std::string(100, 'x'), 17, std::string(17, 'x') + "\u2026"},
      {std::string(100, 'x'), 16, std::string(16, 'x') + "\u2026"},
      {"abcdefg\u00e9" + std::string(30, 'y'), 8, "abcdefg\u00e9\u2026"},
      {"abcdefg\u00e9" + std::string(30, 'y'), 7, "abcdefg\u2026"},
      {"abcdef\xF0\x9F\x98\x80" + std::string(30, 'z'), 7, "abcdef\xF0\x9F\x98\x80\u2026"},
      {"\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", 9,
       "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u2026"},
      {"\x80\x80\x80\x80\x80\x80\x80\x80\x80" "abcdefghij", 3, "\x80\x80\x80\x80\x80\x80\x80\x80\x80" "abc\u2026"},
  };
  for (const auto& c : cases) EXPECT_EQ(cut_chars(c.in, c.n), c.out) << c.in;
}

TEST(TrimWs, KeepsInvalidBytesAndInnerSpace) {
  EXPECT_EQ(trim_ws(" a b "), "a b");
  EXPECT_EQ(trim_ws("\x85x"), "\x85x");  // a lone continuation byte is not white space
  EXPECT_EQ(trim_ws("x\xC2\x85"), "x");  // U+0085 is
}

TEST(ToLower, FullUnicode) {
  EXPECT_EQ(to_lower("ABC \u00c9\u0130"), "abc \u00e9i\u0307");
  EXPECT_EQ(ascii_lower("\u00c9A"), "\u00c9a");
  EXPECT_TRUE(ascii_iequals("C:\\Work", "c:\\work"));
  EXPECT_FALSE(ascii_iequals("\u00c9", "\u00e9"));
}

TEST(CountChars, CountsScalars) {
  EXPECT_EQ(count_chars("a\u00e9\xF0\x9F\x98\x80"), 3u);
}

TEST(Utf16Units, CountsAsThePageDoesAndStopsAtTheBound) {
  EXPECT_EQ(utf16_units(""), 0u);
  EXPECT_EQ(utf16_units("a\u00e9\u4e2d\xF0\x9F\x98\x80"), 5u);  // a picture past U+FFFF takes two
  EXPECT_EQ(utf16_units(std::string(1000, 'x'), 300), 300u);
  EXPECT_EQ(utf16_units("\xF0\x9F\x98\x80\xF0\x9F\x98\x80", 3), 4u);  // a pair is counted whole
}

TEST(EchoCut, ShowsAValueAsItCameButNeverWhole) {
  const std::string e = "\xE2\x80\xA6";
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"settings ", "settings "},
      {std::string(kEchoChars, 'a'), std::string(kEchoChars, 'a')},
      {std::string(kEchoChars + 1, 'a'), std::string(kEchoChars, 'a') + e},
      {"bad \xFF", "bad \xEF\xBF\xBD"},
      {std::string(16u << 20, 'x'), std::string(kEchoChars, 'x') + e},  // 16 MB
  };
  for (const auto& c : cases) EXPECT_EQ(echo_cut(c.in), c.out) << c.in.size();
  // Four-byte characters: cut by characters, not bytes.
  std::string emoji;
  for (int i = 0; i < 200; ++i) emoji += "\xF0\x9F\x98\x80";
  std::string want;
  for (std::size_t i = 0; i < kEchoChars; ++i) want += "\xF0\x9F\x98\x80";
  EXPECT_EQ(echo_cut(emoji), want + e);
}

}  // namespace
}  // namespace zelto
