// Clipboard pictures through GTK's clipboard on a private X display, with
// xclip as the other program.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <thread>

#include "capture/png.hpp"
#include "lib/commands.hpp"
#include "platform/linux/gtk_clipboard_image.hpp"
#include "store/paths.hpp"
#include "support/temp_home.hpp"
#include "support/test_services.hpp"

namespace zelto {
namespace {

// Runs `fn` on a thread of its own while this (the main) thread serves the
// GTK main loop, as the panel program's workers and main loop do.
void on_worker(const std::function<void()>& fn) {
  std::atomic<bool> done{false};
  std::thread t([&] {
    fn();
    done = true;
    g_main_context_wakeup(nullptr);
  });
  while (!done) g_main_context_iteration(nullptr, TRUE);
  t.join();
}

std::string run(const std::string& cmd) {
  std::string out;
  on_worker([&] {
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  });
  return out;
}

// Waits until the clipboard offers what `offered` accepts in its list of
// targets. xclip's first process may end before the one it leaves behind
// has told the X server it owns the clipboard, so the owner before it can
// still answer for a moment.
bool wait_for_targets(const std::function<bool(const std::string&)>& offered) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    if (offered(run("xclip -selection clipboard -o -t TARGETS 2>/dev/null"))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

class ClipboardPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no X display";
    Platform platform = portable_platform();
    platform.clipboard_images = gtk_clipboard_images();
    services_ = std::make_unique<testing::TestServices>(platform);
    add_activity_commands(d_, services_->services);
  }
  Reply call(std::string_view name, Json args) {
    Reply out = fail("unanswered");
    on_worker([&] { d_.call(name, std::move(args), [&](Answer r) { out = parsed_reply(r); }); });
    return out;
  }
  std::size_t shot_files() {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(shots_dir())) ++n;
    return n;
  }

  testing::TempHome home_;
  std::unique_ptr<testing::TestServices> services_;
  InlineExecutor ex_;
  Dispatcher d_{ex_};
};

std::vector<std::uint8_t> sample_pixels() {
  std::vector<std::uint8_t> px(4 * 3 * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(17 * i + 3);
  return px;
}

void write_png_file(const std::filesystem::path& p, const std::vector<std::uint8_t>& px, std::uint32_t w,
                    std::uint32_t h) {
  std::ofstream out(p, std::ios::binary);
  ASSERT_TRUE(encode_png_rgba(px, w, h, [&](const std::uint8_t* d, std::size_t n) {
    out.write(reinterpret_cast<const char*>(d), static_cast<std::streamsize>(n));
    return 0;
  }));
}

TEST_F(ClipboardPictures, SavesCopiesAndRefuses) {
  const auto px = sample_pixels();
  const auto src = home_.root() / "in.png";
  write_png_file(src, px, 4, 3);

  // A picture copied by another program is saved with the same pixels.
  run("xclip -selection clipboard -t image/png -i " + src.string() + " >/dev/null 2>&1");
  ASSERT_TRUE(wait_for_targets([](const std::string& t) { return t.find("image/png") != std::string::npos; }));
  auto saved = call("clipboard_image_save", Json::object());
  ASSERT_TRUE(saved) << saved.error();
  ASSERT_TRUE(saved->is_object()) << saved->dump();
  EXPECT_EQ((*saved)["source"], "clipboard");
  EXPECT_EQ((*saved)["width"], 4);
  const std::string shot = (*saved)["path"].get<std::string>();
  EXPECT_EQ(std::filesystem::path(shot).filename().string().substr(0, 5), "clip-");
  auto back = decode_png_rgba(shot);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->pixels, px);

  // Text alone: null, and no file.
  run("printf 'just words' | xclip -selection clipboard -i >/dev/null 2>&1");
  ASSERT_TRUE(wait_for_targets([](const std::string& t) {
    return t.find("image/png") == std::string::npos && t.find("STRING") != std::string::npos;
  }));
  const std::size_t before = shot_files();
  auto none = call("clipboard_image_save", Json::object());
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->is_null());
  EXPECT_EQ(shot_files(), before);

  // Our screenshot back onto the clipboard, as image/png.
  auto copied = call("clipboard_copy_image", Json{{"path", shot}});
  ASSERT_TRUE(copied) << copied.error();
  const auto out = home_.root() / "out.png";
  run("xclip -selection clipboard -o -t image/png > " + out.string());
  auto pasted = decode_png_rgba(out);
  ASSERT_TRUE(pasted) << pasted.error();
  EXPECT_EQ(pasted->width, 4u);
  EXPECT_EQ(pasted->pixels, px);

  // Nothing but the screenshot folder's PNG files.
  std::ofstream(data_dir() / "settings.json") << "{}";
  for (const auto& p : {(data_dir() / "settings.json").string(), src.string()}) {
    auto r = call("clipboard_copy_image", Json{{"path", p}});
    ASSERT_FALSE(r) << p;
    EXPECT_EQ(r.error(), "Only Zelto's own screenshots can be copied.");
  }
}

}  // namespace
}  // namespace zelto
