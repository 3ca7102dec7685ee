/*
 * text_between looks for the closing marker only after an opening one, or gives nullopt.
 * strip_tags drops bare <t>…</t> pairs and any unclosed tail, but leaves a tag with attributes.
 * remove_all with an empty pattern changes nothing.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "sessions/readers/tags.hpp"

namespace zelto {
namespace {

TEST(MarkerHelpers, TextBetweenAndStripTags) {
  EXPECT_EQ(text_between("a<x> in </x>b", "<x>", "</x>"), " in ");
  EXPECT_EQ(text_between("</x>a<x>", "<x>", "</x>"), std::nullopt);
  EXPECT_EQ(text_between("no open", "<x>", "</x>"), std::nullopt);
  EXPECT_EQ(strip_tags("a<t>1</t>b<t>2</t>c", "t"), "abc");
  EXPECT_EQ(strip_tags("a<t>open", "t"), "a");
  EXPECT_EQ(strip_tags("a<t x=1>kept</t>", "t"), "a<t x=1>kept</t>");
  EXPECT_EQ(remove_all("aXbXX", "X"), "ab");
  EXPECT_EQ(remove_all("abc", ""), "abc");
}

}  // namespace
}  // namespace zelto
