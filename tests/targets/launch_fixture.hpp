// A project folder, fake programs that record how they were started, and a
// recording terminal (ZELTO_TERMINAL) that runs what it was given.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "context/temp_dir.hpp"
#include "lib/commands.hpp"
#include "support/test_services.hpp"

namespace zelto::test {

// The NUL-separated fields of a record file.
inline std::vector<std::string> fields(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find('\0', start);
    if (end == std::string::npos) break;
    out.push_back(bytes.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

class LaunchFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(records());
    fs::create_directories(bin());
    fs::create_directories(home());
    use_home(home());
    ::setenv("PATH", (bin().string() + ":/usr/bin:/bin").c_str(), 1);
    // The shell that keeps the terminal open ends at once here.
    ::setenv("SHELL", "/bin/true", 1);
    // The terminal writes where it works and what it was asked to run, then
    // runs it.
    script(root / "terminal", "printf '%s\\0' \"$PWD\" \"$@\" > " + quoted(records() / "t.tmp") +
                                  " && mv " + quoted(records() / "t.tmp") + " " +
                                  quoted(records() / "terminal") + "\nexec \"$@\"\n");
    ::setenv("ZELTO_TERMINAL", (root / "terminal").c_str(), 1);
  }

  fs::path records() const { return root / "records"; }
  fs::path bin() const { return root / "bin"; }
  fs::path home() const { return root / "home"; }

  static std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

  static void script(const fs::path& path, const std::string& body, mode_t mode = 0755) {
    write_file(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), mode);
  }

  // A program that records its working folder, its own path and its
  // arguments into records()/<record>.
  void recorder(const fs::path& path, const std::string& record) {
    const fs::path tmp = records() / (record + ".tmp");
    script(path, "printf '%s\\0' \"$PWD\" \"$0\" \"$@\" > " + quoted(tmp) + " && mv " +
                     quoted(tmp) + " " + quoted(records() / record) + "\n");
  }

  // Waits (at most 20 s) for a record and returns its fields; empty when it
  // never came.
  std::vector<std::string> await(const std::string& record) const {
    const fs::path p = records() / record;
    for (int i = 0; i < 2000 && !fs::exists(p); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return fields(read_file(p));
  }

  Reply call(std::string_view name, const Json& args) {
    InlineExecutor ex;
    Dispatcher d(ex);
    testing::TestServices services;
    add_portable_commands(d, services.services);
    Reply out = fail("not answered");
    d.call(name, args, [&](Answer r) { out = parsed_reply(r); });
    return out;
  }

  TempDir root;
};

}  // namespace zelto::test
