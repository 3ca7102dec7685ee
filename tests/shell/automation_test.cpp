#include "shell/automation.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace zelto {
namespace {

TEST(Automation, OnlyTheHarnessSwitchUnderTheDriverAllowsIt) {
  const struct {
    std::vector<const char*> argv;
    const char* inspector;
    bool allowed;
  } cases[] = {
      // The debugging variable alone, with or without other switches.
      {{"zelto"}, "127.0.0.1:9222", false},
      {{"zelto", "--background"}, "127.0.0.1:9222", false},
      {{"zelto", "--allow-automation"}, "127.0.0.1:9222", false},
      {{"zelto", "--allow-automation-for-tests=1"}, "127.0.0.1:9222", false},
      // The switch as the program's own name does not count.
      {{"--allow-automation-for-tests"}, "127.0.0.1:9222", false},
      // The switch without the driver.
      {{"zelto", "--allow-automation-for-tests"}, nullptr, false},
      {{"zelto", "--allow-automation-for-tests"}, "", false},
      // Both.
      {{"zelto", "--allow-automation-for-tests"}, "127.0.0.1:9222", true},
      {{"zelto", "--background", "--allow-automation-for-tests"}, "127.0.0.1:9222", true},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv = c.argv;
    argv.push_back(nullptr);
    EXPECT_EQ(automation_allowed(static_cast<int>(c.argv.size()), argv.data(), c.inspector), c.allowed)
        << (c.argv.size() > 1 ? c.argv[1] : c.argv[0]) << " / " << (c.inspector ? c.inspector : "(unset)");
  }
}

}  // namespace
}  // namespace zelto
