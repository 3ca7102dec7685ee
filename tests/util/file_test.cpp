/*
 * Tests open_regular_nonblocking, which answers an open descriptor with its stat or an error
 * number. FIFOs and devices get kNotRegularFile, and open_error_text turns these numbers into
 * text. Also tests read_up_to, which reads a bounded amount from a descriptor.
 */
#include "util/file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "support/temp_home.hpp"

namespace zelto {
namespace {

void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

TEST(OpenRegularNonblocking, OpensOnlyRegularFilesAndNeverWaits) {
  testing::TempHome home;
  const auto fifo = home.root() / "settings.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  write_file(home.root() / "real.txt", "hello");
  std::filesystem::create_symlink(home.root() / "real.txt", home.root() / "link.txt");
  // This symlink points at itself, so resolving it fails with ELOOP.
  std::filesystem::create_symlink(home.root() / "loop", home.root() / "loop");
  struct Case {
    std::string path;
    int flags;
    int error;  // 0: opens
  };
  const Case cases[] = {
      {fifo.string(), 0, kNotRegularFile},  // a plain open would wait for a writer
      {"/dev/null", 0, kNotRegularFile},
      {home.root().string(), 0, EISDIR},
      {(home.root() / "missing").string(), 0, ENOENT},
      {(home.root() / "loop").string(), 0, ELOOP},
      {(home.root() / "link.txt").string(), 0, 0},
      {(home.root() / "link.txt").string(), O_NOFOLLOW, ELOOP},
      {(home.root() / "real.txt").string(), 0, 0},
      {(home.root() / "real.txt").string() + std::string(1, '\0') + "x", 0, EINVAL},
  };
  for (const auto& c : cases) {
    auto file = open_regular_nonblocking(c.path, AT_FDCWD, c.flags);
    if (c.error == 0) {
      ASSERT_TRUE(file) << c.path << ": " << open_error_text(file.error());
      // Both cases that open successfully reach the five-byte real.txt, either directly or through
      // link.txt.
      EXPECT_EQ(file->st().st_size, 5);
      EXPECT_GE(file->fd(), 0);
    } else {
      ASSERT_FALSE(file) << c.path;
      EXPECT_EQ(file.error(), c.error) << c.path;
    }
  }
  EXPECT_EQ(open_error_text(kNotRegularFile), "Not a regular file");
  EXPECT_EQ(open_error_text(ENOENT), "No such file or directory");
}

TEST(OpenRegularNonblocking, RelativeToAnOpenFolder) {
  testing::TempHome home;
  write_file(home.root() / "a.txt", "abc");
  // The relative name is resolved against this directory descriptor, not the working directory.
  UniqueFd dir(::open(home.root().c_str(), O_RDONLY | O_DIRECTORY));
  auto file = open_regular_nonblocking("a.txt", dir.get());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->st().st_size, 3);
}

TEST(ReadUpTo, StopsOneBytePastTheLimit) {
  testing::TempHome home;
  write_file(home.root() / "f", std::string(100000, 'x'));
  struct Case {
    std::size_t limit, hint, want;
  };
  // The file holds 100000 bytes. A limit of 200000 reads all of them, a limit of 99999 reads
  // 100000 (one past the limit), a limit of 10 reads 11, and a limit of 0 reads 1. The hint never
  // changes the count.
  for (const Case c : {Case{200000, 0, 100000}, Case{100000, 100000, 100000}, Case{99999, 100000, 100000},
                       Case{10, 0, 11}, Case{0, 5, 1}}) {
    auto file = open_regular_nonblocking((home.root() / "f").string());
    ASSERT_TRUE(file);
    auto bytes = read_up_to(file->fd(), c.limit, c.hint);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), c.want) << c.limit;
  }
  // A bad descriptor answers its error number instead of bytes.
  EXPECT_EQ(read_up_to(-1, 10).error(), EBADF);
}

}  // namespace
}  // namespace zelto
