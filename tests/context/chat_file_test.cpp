#include "context/chat_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "temp_dir.hpp"

namespace zelto {
namespace fs = std::filesystem;
namespace {

using test::TempDir;
using test::write_file;

const std::string kTooBig = "That file is too big to import (over 60 MB).";
const std::string kNotText = "That doesn't look like a text or JSON chat file.";
const std::string kNotRegular = "That is not a regular file, so it cannot be imported.";

TEST(ReadChatFile, TextTestAndDecoding) {
  TempDir tmp;
  struct Case {
    std::string what;
    std::string bytes;
    std::string text;   // the answer, when accepted
    std::string error;  // the refusal otherwise
  };
  std::string utf16;
  for (char c : std::string("{\"role\":\"user\"}")) utf16 += std::string{c, '\0'};
  const std::string late_nuls = std::string(4096, 'a') + std::string(50, '\0');
  const Case cases[] = {
      {"empty", "", "", ""},
      {"8 NUL bytes", "a" + std::string(8, '\0') + "b", "a" + std::string(8, '\0') + "b", ""},
      {"9 NUL bytes", "a" + std::string(9, '\0') + "b", "", kNotText},
      {"NUL bytes after 4096", late_nuls, late_nuls, ""},
      {"UTF-16", utf16, "", kNotText},
      {"legacy code page", "caf\xE9 \xFF", "caf\xEF\xBF\xBD \xEF\xBF\xBD", ""},
      {"BOM and CRLF kept", "\xEF\xBB\xBFhi\r\n", "\xEF\xBB\xBFhi\r\n", ""},
  };
  for (const auto& c : cases) {
    const fs::path p = tmp / "chat.txt";
    write_file(p, c.bytes);
    auto r = read_chat_file(p.string());
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.what << ": " << r.error();
      EXPECT_EQ(*r, c.text) << c.what;
    } else {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error(), c.error) << c.what;
    }
  }
}

TEST(ReadChatFile, SizeLimitIsExact) {
  TempDir tmp;
  const fs::path p = tmp / "big.json";
  write_file(p, std::string(4096, 'x'));
  ASSERT_EQ(::truncate(p.c_str(), 60'000'000), 0);  // sparse: the rest reads as NUL bytes
  auto r = read_chat_file(p.string());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->size(), 60'000'000u);
  ASSERT_EQ(::truncate(p.c_str(), 60'000'001), 0);
  r = read_chat_file(p.string());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), kTooBig);
}

TEST(ReadChatFile, ReadsRegularFilesOnly) {
  TempDir tmp;
  const fs::path fifo = tmp / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  write_file(tmp / "real.txt", "hello");
  fs::create_symlink(tmp / "real.txt", tmp / "link.txt");
  struct Case {
    std::string path;
    std::string error;
  };
  const Case cases[] = {
      {fifo.string(), kNotRegular},  // would block a worker for ever
      {"/dev/zero", kNotRegular},    // size 0, but never ends
      {"/dev/null", kNotRegular},
      {tmp.path().string(), "Is a directory (os error 21)"},
      {(tmp / "missing").string(), "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto r = read_chat_file(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), c.error) << c.path;
  }
  auto r = read_chat_file((tmp / "link.txt").string());  // links are followed
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "hello");
}

}  // namespace
}  // namespace zelto
