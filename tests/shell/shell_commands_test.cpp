#include "shell/shell_commands.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "dock/shell_state_fixture.hpp"
#include "fake_host.hpp"

namespace zelto {
namespace {

using testing::FakeHost;

// A clipboard whose owner answers only when the test says so.
class FakeClipboard : public Clipboard {
 public:
  std::vector<std::function<void(std::optional<std::string>)>> waiting;
  std::string written;
  bool refuse = false;
  void read_text(std::function<void(std::optional<std::string>)> done) override {
    waiting.push_back(std::move(done));
  }
  bool write_text(std::string_view text) override {
    if (refuse) return false;
    written = text;
    return true;
  }
};

// A file manager that records what it was asked and answers later.
class FakeFiles : public FileManager {
 public:
  std::vector<std::string> asked;
  std::vector<Done> waiting;
  void show_file(const std::filesystem::path& file, Done done) override {
    asked.push_back("show " + file.string());
    waiting.push_back(std::move(done));
  }
  void open_folder(const std::filesystem::path& folder, Done done) override {
    asked.push_back("open " + folder.string());
    waiting.push_back(std::move(done));
  }
};

class ShellCommands : public testing::ShellStateTest {
 protected:
  void SetUp() override {
    ShellStateTest::SetUp();
    Platform platform;
    platform.clipboard = clipboard;
    platform.files = files;
    add_shell_commands(dispatcher, panel, [this] { ++quits; }, platform);
  }
  // Calls a command; the answers it has had so far are in `replies`.
  void call(const std::string& name, Json args = Json::object()) {
    dispatcher.call(name, std::move(args), [this](Answer r) { replies.push_back(parsed_reply(r)); });
  }

  FakeHost host;
  Panel panel{host};
  InlineExecutor ex;
  Dispatcher dispatcher{ex};
  std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
  std::shared_ptr<FakeFiles> files = std::make_shared<FakeFiles>();
  std::vector<Reply> replies;
  int quits = 0;
};

// The clipboard's owner may take its time: the call returns at once and is
// answered when the text comes, exactly once.
TEST_F(ShellCommands, ClipboardReadAnswersWhenTheOwnerHasAnswered) {
  call("clipboard_read_text");
  call("clipboard_read_text");
  EXPECT_TRUE(replies.empty());
  ASSERT_EQ(clipboard->waiting.size(), 2u);
  clipboard->waiting[1](std::nullopt);
  clipboard->waiting[0](std::string("copied"));
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(*replies[0], Json(nullptr));
  EXPECT_EQ(*replies[1], Json("copied"));
  clipboard->waiting[0](std::string("again"));  // a second answer is dropped
  EXPECT_EQ(replies.size(), 2u);
}

TEST_F(ShellCommands, ClipboardWriteSaysWhenRefused) {
  call("clipboard_write_text", {{"text", "hello"}});
  EXPECT_EQ(clipboard->written, "hello");
  clipboard->refuse = true;
  call("clipboard_write_text", {{"text", "x"}});
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_TRUE(replies[0]);
  ASSERT_FALSE(replies[1]);
  EXPECT_EQ(replies[1].error(),
            "Unknown error while interacting with the clipboard: Could not place the specified text to the clipboard");
}

TEST_F(ShellCommands, OpenFolderShowsFilesAndOpensFoldersWhenTheDesktopAnswers) {
  const auto root = home_.root();
  std::ofstream(root / "file.txt") << "x";
  call("open_folder", {{"path", root.string()}});
  call("open_folder", {{"path", (root / "file.txt").string()}});
  call("open_folder", {{"path", (root / "missing").string()}});
  call("open_folder", {{"path", root.string() + std::string(1, '\0') + "x"}});
  EXPECT_EQ(files->asked, (std::vector<std::string>{"open " + root.string(), "show " + (root / "file.txt").string()}));
  ASSERT_EQ(replies.size(), 2u);  // the missing path and the NUL byte are answered at once
  EXPECT_EQ(replies[0].error(), "That folder no longer exists.");
  EXPECT_EQ(replies[1].error(), "invalid args `path` for command `open_folder`: a path cannot hold a NUL byte");
  files->waiting[1](tl::make_unexpected(std::string("no file manager")));
  files->waiting[0]({});
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_EQ(replies[2].error(), "no file manager");
  EXPECT_EQ(*replies[3], Json(nullptr));
}

}  // namespace
}  // namespace zelto
