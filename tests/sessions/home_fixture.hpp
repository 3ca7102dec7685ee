// A temporary home folder for catalogue tests: HOME and the XDG folders point
// into it, and each test has a catalogue of its own, its cache empty.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <fstream>
#include <string>

#include "sessions/catalogue.hpp"

namespace zelto::testing {

namespace fs = std::filesystem;

class TempHome : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zelto-home-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = fs::path(tmpl);
    home = root / "home";
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Writes the file (creating its folders) and sets its modification time.
  static fs::path write(const fs::path& path, const std::string& bytes, std::int64_t mtime_s = 0) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    if (mtime_s != 0) set_mtime(path, mtime_s);
    return path;
  }
  static void append(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
  }
  static void set_mtime(const fs::path& path, std::int64_t mtime_s) {
    struct timespec times[2] = {{mtime_s, 0}, {mtime_s, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  void settings(const std::string& json) {
    write(root / "data" / "com.zelto.app" / "settings.json", json);
  }

  fs::path root, home;
  // Made with the program's defaults, which read HOME and the settings of
  // this test's folders when they are used.
  Catalogue catalogue;
};

// A loaded session's detail read back as JSON; null when the load failed.
inline Json loaded_json(const tl::expected<std::shared_ptr<const std::string>, std::string>& loaded) {
  return loaded && *loaded ? Json::parse(**loaded, nullptr, false) : Json();
}

// What writing the value out whole gives: what a written detail must equal.
inline std::string whole_dump(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace zelto::testing
