// A program's services made for one test: the portable platform (or the one
// given), a catalogue of the test's own and an activity history in a
// temporary folder of its own, removed with it. Keep it alive while the
// dispatcher it was handed to runs.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "lib/services.hpp"
#include "platform/platform.hpp"
#include "sessions/catalogue.hpp"

namespace zelto::testing {

struct TestServices {
  explicit TestServices(Platform platform = portable_platform())
      : folder(make_folder()), services(std::move(platform), catalogue, folder / "activity.json") {}
  ~TestServices() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
  TestServices(const TestServices&) = delete;
  TestServices& operator=(const TestServices&) = delete;

  static std::filesystem::path make_folder() {
    std::string name = (std::filesystem::temp_directory_path() / "zelto-services-XXXXXX").string();
    if (!::mkdtemp(name.data())) throw std::runtime_error("mkdtemp failed");
    return name;
  }

  std::filesystem::path folder;
  Catalogue catalogue;
  Services services;
};

}  // namespace zelto::testing
