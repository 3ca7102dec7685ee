#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "util/path_text.hpp"

namespace zelto {
namespace {

using Pieces = std::vector<std::string_view>;

// The three ways of cutting a path, side by side, on the paths where they
// differ: separators repeated, leading and trailing, "." and ".." pieces,
// a backslash.
TEST(PathPieces, EachCutKeepsItsOwnRules) {
  struct Case {
    const char* path;
    Pieces as_written, named, normal;
  };
  const Case cases[] = {
      {"", {""}, {}, {}},
      {"/", {"", ""}, {"/"}, {"/"}},
      {"/a/b", {"", "a", "b"}, {"/", "a", "b"}, {"/", "a", "b"}},
      {"/a//b/./c/", {"", "a", "", "b", ".", "c", ""}, {"/", "a", "b", "c"}, {"/", "a", "b", "c"}},
      {"//a", {"", "", "a"}, {"/", "a"}, {"/", "a"}},
      {"a/b", {"a", "b"}, {"a", "b"}, {"a", "b"}},
      {"./a/./b", {".", "a", ".", "b"}, {".", "a", "b"}, {"a", "b"}},
      {".//./a", {".", "", ".", "a"}, {".", "a"}, {"a"}},
      {"/./a", {"", ".", "a"}, {"/", "a"}, {"/", "a"}},
      {".", {"."}, {"."}, {}},
      {"/a/b/../c", {"", "a", "b", "..", "c"}, {"/", "a", "b", "..", "c"}, {"/", "a", "c"}},
      {"/../a", {"", "..", "a"}, {"/", "..", "a"}, {"/", "a"}},
      {"/a/..", {"", "a", ".."}, {"/", "a", ".."}, {"/"}},
      {"a/..", {"a", ".."}, {"a", ".."}, {}},
      {"a/../../b", {"a", "..", "..", "b"}, {"a", "..", "..", "b"}, {"..", "b"}},
      {"../../a", {"..", "..", "a"}, {"..", "..", "a"}, {"..", "..", "a"}},
      {"a/b/..", {"a", "b", ".."}, {"a", "b", ".."}, {"a"}},
      {"C:\\Users\\me/x", {"C:", "Users", "me", "x"}, {"C:\\Users\\me", "x"}, {"C:\\Users\\me", "x"}},
      {"\\\\server\\share", {"", "", "server", "share"}, {"\\\\server\\share"}, {"\\\\server\\share"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path_pieces(c.path, PathCut::AsWritten), c.as_written) << c.path;
    EXPECT_EQ(path_pieces(c.path, PathCut::Named), c.named) << c.path;
    EXPECT_EQ(path_pieces(c.path, PathCut::Normal), c.normal) << c.path;
  }
}

// Whether two paths name the same file by their text, by each cut that
// answers it: a session's listed path (Named) and a folder the autosave
// refuses (Normal). Case counts in both.
TEST(PathPieces, SamePathText) {
  struct Case {
    const char* a;
    const char* b;
    bool named, normal;
  };
  const Case cases[] = {
      {"/a//b/./c/", "/a/b/c", true, true},
      {"/a/b/c", "/a/B/c", false, false},
      {"/a/b/../c", "/a/c", false, true},
      {"./a", "a", false, true},
      {"/a/b", "a/b", false, false},
      {"/../a", "/a", false, true},
      {"/x/s.jsonl", "//x/./s.jsonl", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_path_text(c.a, c.b, PathCut::Named), c.named) << c.a << " " << c.b;
    EXPECT_EQ(same_path_text(c.a, c.b, PathCut::Normal), c.normal) << c.a << " " << c.b;
  }
}

}  // namespace
}  // namespace zelto
