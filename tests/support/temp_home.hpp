// A temporary HOME for one test: HOME and the XDG folders point into a fresh
// folder that is removed afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

namespace zelto::testing {

class TempHome {
 public:
  TempHome() {
    char tmpl[] = "/tmp/zelto-test-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    ::setenv("HOME", root_.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
  }
  ~TempHome() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

}  // namespace zelto::testing
