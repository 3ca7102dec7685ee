/*
 * Builds a throwaway folder tree and checks which entry of a PATH-like string find_program_in
 * picks for a name, and when it finds nothing.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "util/program.hpp"

namespace zelto {
namespace {

namespace fs = std::filesystem;

TEST(FindProgram, SearchesAbsoluteEntriesForExecutableFiles) {
  char tmpl[] = "/tmp/zelto-path-XXXXXX";
  const fs::path root = ::mkdtemp(tmpl);
  fs::create_directories(root / "a");
  fs::create_directories(root / "b");
  fs::create_directories(root / "b" / "tool.d");
  std::ofstream(root / "a" / "tool") << "not executable";
  std::ofstream(root / "b" / "tool") << "#!/bin/sh\n";
  ::chmod((root / "b" / "tool").c_str(), 0755);
  // A relative entry and an empty one come before a and b; only b holds an executable regular file
  // named tool.
  const std::string path = "relative:" + (root / "a").string() + "::" + (root / "b").string();

  EXPECT_EQ(find_program_in("tool", path), (root / "b" / "tool").string());
  EXPECT_EQ(find_program_in("tool.d", path), std::nullopt);  // a folder is not a program
  // A name containing a slash is not looked up under the entries, even though root/b/tool exists.
  EXPECT_EQ(find_program_in("b/tool", root.string()), std::nullopt);
  EXPECT_EQ(find_program_in("missing", path), std::nullopt);
  EXPECT_EQ(find_program_in("", path), std::nullopt);
  fs::remove_all(root);
}

}  // namespace
}  // namespace zelto
