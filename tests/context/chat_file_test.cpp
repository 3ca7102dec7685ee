/*
 * Checks read_chat_file and the read_chat_file command built on it. The direct tests pin the exact
 * refusal texts, the NUL-byte test for text, the replacement of bytes that are not UTF-8, an
 * inclusive 60,000,000-byte size limit, and refusal of anything but regular files. The command
 * test registers the portable commands on a Dispatcher with an InlineExecutor, so each answer is
 * ready when call returns. The permission comes from the chooser's record of picked paths and the
 * customSources folders in the saved settings. Without a chooser, only the folders count.
 */
#include "context/chat_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/commands.hpp"
#include "support/test_services.hpp"
#include "store/store.hpp"
#include "temp_dir.hpp"

namespace zelto {
namespace fs = std::filesystem;
namespace {

using test::TempDir;
using test::write_file;

// Compared whole against r.error(), so any change to these texts must be made here too.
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
  // Each ASCII character followed by a NUL: the 15-character JSON text gets 15 NULs, well over the
  // 8 that still pass.
  std::string utf16;
  for (char c : std::string("{\"role\":\"user\"}")) utf16 += std::string{c, '\0'};
  // Shows the NUL count is judged only within the first 4096 bytes: 8 NULs there pass, 9 fail, and
  // these 50 past that point pass.
  const std::string late_nuls = std::string(4096, 'a') + std::string(50, '\0');
  // The "legacy code page" case shows that the bytes 0xE9 and 0xFF, which are not valid UTF-8,
  // each become EF BF BD. The last case shows the BOM and CRLF come back unchanged.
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
  // Growing the file to exactly 60,000,000 bytes is accepted, and one byte more is refused, so the
  // limit is inclusive.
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
  // The FIFO, /dev/zero and /dev/null are refused by their type, not their size. The directory and
  // the missing path answer the system's error text with its number.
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
  // Unlike the device and FIFO cases, a symlink to a regular file is read as its target.
  auto r = read_chat_file((tmp / "link.txt").string());  // links are followed
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "hello");
}

// The command reads only what the user picked in the file chooser during
// this run, or what lies inside the chat folders of the settings.
TEST(ReadChatFileCommand, ReadsOnlyChosenFilesAndFilesInTheUsersFolders) {
  TempDir tmp;
  test::use_home(tmp / "home");
  write_file(tmp / "picked.json", "picked");
  write_file(tmp / "secret.txt", "secret");
  write_file(tmp / "chats" / "a.json", "in folder");
  write_file(tmp / "chats" / "deep" / "b.md", "deeper");
  fs::create_symlink(tmp / "secret.txt", tmp / "chats" / "escape.json");
  write_file(tmp / "chats-other" / "c.json", "sibling");
  fs::create_directories(tmp / "linked-to");
  write_file(tmp / "linked-to" / "d.json", "through a linked folder");
  fs::create_directory_symlink(tmp / "linked-to", tmp / "linked");
  // Besides the two valid sources, one entry has a numeric path and one is a bare string. They
  // must be skipped without losing the valid folders.
  ASSERT_TRUE(store_save("settings", Json({{"customSources", Json::array({
                                                              {{"name", "Mine"}, {"path", (tmp / "chats").string()}},
                                                              {{"name", "Link"}, {"path", (tmp / "linked").string()}},
                                                              {{"path", 5}},
                                                              "junk",
                                                          })}})
                                         .dump()));
  auto chosen = std::make_shared<ChosenFilesRecord>();
  // The chooser's record is matched on the exact path text. The "." case below is refused although
  // it names the same file, while folder paths containing ".." are resolved before the containment
  // check.
  chosen->add((tmp / "picked.json").string());

  InlineExecutor ex;
  Dispatcher d(ex);
  Platform with_chooser = portable_platform();
  with_chooser.chosen = chosen;
  testing::TestServices panel_services(with_chooser);
  add_portable_commands(d, panel_services.services);
  // An unanswered call leaves the "not answered" failure in place, so a silent command fails the
  // test rather than passing.
  const auto read = [&](const fs::path& p) {
    Reply out = fail("not answered");
    d.call("read_chat_file", Json({{"path", p.string()}}), [&](Answer r) { out = parsed_reply(r); });
    return out;
  };
  struct Case {
    fs::path path;
    std::string text;  // empty: refused
  };
  // Links are resolved on both sides: the "linked" folder from the settings works, but
  // "escape.json" pointing outside is refused. Containment is by path component, so "chats-other"
  // is not inside "chats".
  const Case cases[] = {
      {tmp / "picked.json", "picked"},
      {tmp / "chats" / "a.json", "in folder"},
      {tmp / "chats" / "deep" / "b.md", "deeper"},
      {tmp / "chats" / ".." / "chats" / "a.json", "in folder"},
      {tmp / "linked" / "d.json", "through a linked folder"},
      {tmp / "secret.txt", ""},
      {tmp / "chats" / "escape.json", ""},  // a link out of the folder
      {tmp / "chats" / ".." / "secret.txt", ""},
      {tmp / "chats-other" / "c.json", ""},  // a shared prefix is not inside
      {tmp / "chats", ""},
      {"/etc/passwd", ""},
      {tmp / "." / "picked.json", ""},  // not the path the chooser gave
  };
  for (const auto& c : cases) {
    Reply r = read(c.path);
    if (c.text.empty()) {
      ASSERT_FALSE(r) << c.path;
      EXPECT_EQ(r.error(), kChatFileNotPermitted) << c.path;
    } else {
      ASSERT_TRUE(r) << c.path << ": " << r.error();
      EXPECT_EQ(*r, c.text) << c.path;
    }
  }
  // A missing file inside the folders answers the system's text; outside
  // them, or reached through "..", it is refused as any other path.
  fs::create_symlink(tmp / "gone", tmp / "chats" / "dangling.json");
  const std::string kMissing = "No such file or directory (os error 2)";
  const std::pair<fs::path, std::string> missing[] = {
      {tmp / "chats" / "missing.json", kMissing},
      {tmp / "chats" / "no-such-folder" / "x.json", kMissing},
      {tmp / "linked" / "missing.json", kMissing},
      {tmp / "chats" / ".." / "chats" / "missing.json", kMissing},
      {tmp / "missing.json", kChatFileNotPermitted},
      {tmp / "chats" / ".." / "missing.json", kChatFileNotPermitted},
      {tmp / "chats" / "no-such-folder" / ".." / ".." / "secret.txt", kChatFileNotPermitted},
      {tmp / "chats" / "dangling.json", kChatFileNotPermitted},
  };
  for (const auto& [path, error] : missing) {
    Reply r = read(path);
    ASSERT_FALSE(r) << path;
    EXPECT_EQ(r.error(), error) << path;
  }
  // Without a chooser (zelto-host), only the folders count.
  Dispatcher host(ex);
  // Default services have no chooser, so the same picked path is refused here.
  testing::TestServices host_services;
  add_portable_commands(host, host_services.services);
  Reply out = fail("not answered");
  host.call("read_chat_file", Json({{"path", (tmp / "picked.json").string()}}), [&](Answer r) { out = parsed_reply(r); });
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error(), kChatFileNotPermitted);
}

}  // namespace
}  // namespace zelto
