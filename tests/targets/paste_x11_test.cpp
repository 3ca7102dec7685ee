// Automatic paste on a real X display with a window manager (run through
// with_x.sh): a small recording X client stands in for the target program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "context/temp_dir.hpp"
#include "platform/foreground.hpp"
#include "platform/keys.hpp"
#include "platform/display.hpp"
#include "targets/paste.hpp"
#include "platform/linux/posix_spawn.hpp"

namespace zelto {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_file;
using test::TempDir;

const std::vector<std::string> kPasteKeys = {
    "press Control_L ctrl=0", "press v ctrl=1", "release v ctrl=1", "release Control_L ctrl=1"};
const std::vector<std::string> kPasteAndReturn = {
    "press Control_L ctrl=0", "press v ctrl=1",     "release v ctrl=1",
    "release Control_L ctrl=1", "press Return ctrl=0", "release Return ctrl=0"};

std::vector<std::string> lines(const fs::path& p) {
  std::vector<std::string> out;
  std::string text = read_file(p), line;
  for (char c : text) {
    if (c == '\n') {
      out.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  return out;
}

// One running recorder window.
struct Recorder {
  pid_t pid = -1;
  fs::path record;
  ~Recorder() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      wait_child(pid);
    }
  }
};

class X11Paste : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under with_x.sh";
    const char* built = std::getenv("KEY_RECORDER");
    ASSERT_NE(built, nullptr);
    recorder_ = built;
    // The same client under other program names.
    other_ = copy_as("zelto-other");
  }

  fs::path copy_as(const std::string& name) {
    const fs::path copy = root / "bin" / name;
    fs::create_directories(copy.parent_path());
    fs::copy_file(recorder_, copy);
    fs::permissions(copy, fs::perms::owner_all);
    return copy;
  }

  std::unique_ptr<Recorder> start(const fs::path& program, const std::string& title) {
    auto r = std::make_unique<Recorder>();
    r->record = root / (program.filename().string() + ".keys");
    test::write_file(r->record, "");
    auto pid = spawn_child(program.string(), {program.string(), r->record.string(), title});
    EXPECT_TRUE(pid);
    if (pid) r->pid = *pid;
    return r;
  }

  // Waits (at most 10 s) until a window of `exe` is in front. A window the
  // window manager did not bring forward when it appeared (one mapped while
  // the manager was still starting, say) is asked to come forward, once a
  // second, when its recorder is named.
  std::optional<ForegroundApp> await_front(const std::string& exe, const Recorder* nudge = nullptr) {
    for (int i = 0; i < 200; ++i) {
      auto app = foreground_app();
      if (app && app->exe == exe) return app;
      if (nudge && nudge->pid > 0 && i % 20 == 19) ::kill(nudge->pid, SIGUSR1);
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

  // The record once it holds `n` lines (or after 5 s).
  std::vector<std::string> await_lines(const fs::path& record, std::size_t n) {
    for (int i = 0; i < 100 && lines(record).size() < n; ++i) std::this_thread::sleep_for(50ms);
    return lines(record);
  }

  TempDir root;
  fs::path recorder_, other_;
};

TEST_F(X11Paste, TheProbeSeesTheWindowInFront) {
  std::string title;
  for (int i = 0; i < 600; ++i) title += "é";
  auto rec = start(recorder_, title);
  const auto app = await_front("zelto-keyrec", rec.get());
  ASSERT_TRUE(app);
  EXPECT_EQ(app->title, title.substr(0, 511 * 2));  // 511 UTF-16 units of two-byte letters
  EXPECT_NE(app->window, 0u);
  auto probe = open_foreground_probe();
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->window_classes(app->window),
            (std::vector<std::string>{"zelto-keyrec", "ZeltoRecorder"}));
}

TEST_F(X11Paste, ZeltoHostPastesIntoTheNamedProgram) {
  // VS Code's Linux program, which the page names by its Windows name.
  auto rec = start(copy_as("code"), "target");
  ASSERT_TRUE(await_front("code", rec.get()));
  const char* host = std::getenv("ZELTO_HOST");
  ASSERT_NE(host, nullptr);
  const fs::path answer = root / "answer";
  const int fd = ::open(answer.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // The Windows name of the program, as the page sends it.
  auto pid = spawn_child(host, {host, "call", "auto_paste",
                                R"({"processes":["Code.exe"],"timeoutMs":10000,"delayMs":100,"enter":true})"},
                         {.stdout_fd = fd});
  ::close(fd);
  ASSERT_TRUE(pid);
  const auto status = wait_child(*pid);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_EQ(read_file(answer), "true\n");
  EXPECT_EQ(await_lines(rec->record, kPasteAndReturn.size()), kPasteAndReturn);
}

TEST_F(X11Paste, AnotherNameAnswersFalseAtTheLimitAndPressesNothing) {
  auto rec = start(recorder_, "target");
  ASSERT_TRUE(await_front("zelto-keyrec", rec.get()));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(auto_paste(PasteRequest{{"code.exe", "zelto-keyre", ""}, 1000, 0, true}, *system_display()));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1000ms);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(lines(rec->record), std::vector<std::string>{});
}

TEST_F(X11Paste, AProgramWhoseNameOnlyHoldsTheTargetsGetsNothing) {
  auto rec = start(copy_as("my-code-viewer"), "target");
  ASSERT_TRUE(await_front("my-code-viewer", rec.get()));
  EXPECT_FALSE(auto_paste(PasteRequest{{"code.exe"}, 1000, 0, true}, *system_display()));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(lines(rec->record), std::vector<std::string>{});
}

TEST_F(X11Paste, FocusMovedAwayDuringTheDelayPressesNothing) {
  auto other = start(other_, "other");
  ASSERT_TRUE(await_front("zelto-other", other.get()));
  auto rec = start(recorder_, "target");
  ASSERT_TRUE(await_front("zelto-keyrec", rec.get()));

  bool answer = true;
  std::thread paste([&] { answer = auto_paste(PasteRequest{{"zelto-keyrec"}, 4000, 2500, true}, *system_display()); });
  // The match happens at once; during the delay the other window comes to
  // the front.
  std::this_thread::sleep_for(500ms);
  ::kill(other->pid, SIGUSR1);
  const bool moved = await_front("zelto-other").has_value();
  paste.join();
  ASSERT_TRUE(moved);
  EXPECT_FALSE(answer);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(lines(rec->record), std::vector<std::string>{});
  EXPECT_EQ(lines(other->record), std::vector<std::string>{});
}

TEST_F(X11Paste, TheKeySenderPressesOnlyIntoTheWindowInFront) {
  auto other = start(other_, "other");
  const auto behind = await_front("zelto-other", other.get());
  ASSERT_TRUE(behind);
  auto rec = start(recorder_, "target");
  const auto front = await_front("zelto-keyrec", rec.get());
  ASSERT_TRUE(front);

  auto keys = open_key_sender();
  ASSERT_TRUE(keys);
  EXPECT_FALSE(keys->paste_into(behind->window, true));
  EXPECT_TRUE(keys->paste_into(front->window, false));
  EXPECT_EQ(await_lines(rec->record, kPasteKeys.size()), kPasteKeys);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(lines(other->record), std::vector<std::string>{});
}

}  // namespace
}  // namespace zelto
