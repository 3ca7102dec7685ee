/*
 * Tests the gate that lets a WebDriver harness automate the shell and the cleanup of inspector
 * environment variables. automation_allowed is fed argv plus an inspector address and must accept
 * only the harness switch after the program name together with a loopback address and a valid
 * port. idle_release_ms_for_tests parses a millisecond count capped at the program's own idle
 * time. is_inspector_variable judges whole environ entries, and drop_inspector_variables unsets
 * the matching ones in the real process environment and returns their names. The last test sets
 * its variables first and unsets them at the end.
 */
#include "shell/automation.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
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
      // The switch with an inspector address off the loopback.
      {{"zelto", "--allow-automation-for-tests"}, "0.0.0.0:9222", false},
      {{"zelto", "--allow-automation-for-tests"}, "192.168.1.20:9222", false},
      {{"zelto", "--allow-automation-for-tests"}, "localhost:9222", false},
      {{"zelto", "--allow-automation-for-tests"}, "[::]:9222", false},
      {{"zelto", "--allow-automation-for-tests"}, "127.0.0.1", false},
      {{"zelto", "--allow-automation-for-tests"}, "127.0.0.1:0", false},
      {{"zelto", "--allow-automation-for-tests"}, "127.0.0.1:65536", false},
      {{"zelto", "--allow-automation-for-tests"}, "127.0.0.1:92x2", false},
      {{"zelto", "--allow-automation-for-tests"}, "127.1:9222", false},
      // Both.
      {{"zelto", "--allow-automation-for-tests"}, "127.0.0.1:9222", true},
      {{"zelto", "--allow-automation-for-tests"}, "127.0.0.5:1", true},
      {{"zelto", "--allow-automation-for-tests"}, "[::1]:9222", true},
      {{"zelto", "--background", "--allow-automation-for-tests"}, "127.0.0.1:9222", true},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv = c.argv;
    // Follows main's convention that argv[argc] is null. The argc passed below is the size before
    // this push, so the terminator is not counted.
    argv.push_back(nullptr);
    // The message shows the first switch, or the program name when it stands alone, plus the
    // address. It prints "(unset)" for a null address so that case is told apart from "".
    EXPECT_EQ(automation_allowed(static_cast<int>(c.argv.size()), argv.data(), c.inspector), c.allowed)
        << (c.argv.size() > 1 ? c.argv[1] : c.argv[0]) << " / " << (c.inspector ? c.inspector : "(unset)");
  }
}

// 45000 passes and 45001 does not. Zero, an empty value, a unit suffix, a sign and 99999999999
// (above 2^32-1) all give nullopt.
TEST(Automation, TheHarnessIdleTimeIsANumberOfMillisecondsUpToTheProgramsOwn) {
  const struct {
    std::vector<const char*> argv;
    std::optional<unsigned> ms;
  } cases[] = {
      {{"zelto"}, std::nullopt},
      {{"zelto", "--idle-release-ms-for-tests=3000"}, 3000u},
      {{"zelto", "--idle-release-ms-for-tests=45000"}, 45000u},
      {{"zelto", "--idle-release-ms-for-tests=45001"}, std::nullopt},
      {{"zelto", "--idle-release-ms-for-tests=0"}, std::nullopt},
      {{"zelto", "--idle-release-ms-for-tests="}, std::nullopt},
      {{"zelto", "--idle-release-ms-for-tests=3s"}, std::nullopt},
      {{"zelto", "--idle-release-ms-for-tests=-1"}, std::nullopt},
      {{"zelto", "--idle-release-ms-for-tests=99999999999"}, std::nullopt},
      {{"--idle-release-ms-for-tests=3000"}, std::nullopt},  // the program's own name
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv = c.argv;
    argv.push_back(nullptr);
    // The last argv element is the switch under test, so a failure names it.
    EXPECT_EQ(idle_release_ms_for_tests(static_cast<int>(c.argv.size()), argv.data()), c.ms)
        << c.argv.back();
  }
}

// Entries are whole "NAME=value" strings as in environ. A bare name counts, but a name with a
// prefix or one that appears only in a value does not. Not every WEBKIT_ name counts either, as
// the compositing one shows.
TEST(Automation, InspectorVariables) {
  const struct {
    const char* entry;
    bool inspector;
  } cases[] = {
      {"WEBKIT_INSPECTOR_SERVER=0.0.0.0:9222", true},
      {"WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:9223", true},
      {"WEBKIT_INSPECTOR_SERVER", true},
      {"WEBKIT_ENABLE_DEBUG_PERMISSIONS_IN_SANDBOX=1", true},
      {"WEBKIT_DISABLE_COMPOSITING_MODE=1", false},
      {"MY_WEBKIT_INSPECTOR_SERVER=1", false},
      {"HOME=/WEBKIT_INSPECTOR_SERVER", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_inspector_variable(c.entry), c.inspector) << c.entry;
}

TEST(Automation, InspectorVariablesGoUnlessTheSwitchIsGiven) {
  // Puts both inspector variables back on the all-interfaces address and adds a control variable
  // that must survive every call.
  const auto set_all = [] {
    ::setenv("WEBKIT_INSPECTOR_SERVER", "0.0.0.0:9222", 1);
    ::setenv("WEBKIT_INSPECTOR_HTTP_SERVER", "0.0.0.0:9223", 1);
    ::setenv("ZELTO_TEST_KEPT", "1", 1);
  };
  set_all();
  const char* plain[] = {"zelto", "--background", nullptr};
  // Without the harness switch both variables go, whatever their addresses; the returned vector
  // names what was removed.
  const auto removed = drop_inspector_variables(2, plain);
  EXPECT_EQ(removed.size(), 2u);
  EXPECT_EQ(std::getenv("WEBKIT_INSPECTOR_SERVER"), nullptr);
  EXPECT_EQ(std::getenv("WEBKIT_INSPECTOR_HTTP_SERVER"), nullptr);
  EXPECT_NE(std::getenv("ZELTO_TEST_KEPT"), nullptr);

  // Under the harness's switch the driver's loopback address stays, and an
  // address that every interface would answer on goes.
  set_all();
  ::setenv("WEBKIT_INSPECTOR_SERVER", "127.0.0.1:9222", 1);
  const char* harness[] = {"zelto", "--allow-automation-for-tests", nullptr};
  EXPECT_EQ(drop_inspector_variables(2, harness), std::vector<std::string>{"WEBKIT_INSPECTOR_HTTP_SERVER"});
  EXPECT_STREQ(std::getenv("WEBKIT_INSPECTOR_SERVER"), "127.0.0.1:9222") << "the harness's driver needs its address";
  EXPECT_EQ(std::getenv("WEBKIT_INSPECTOR_HTTP_SERVER"), nullptr);
  ::setenv("WEBKIT_INSPECTOR_SERVER", "0.0.0.0:9222", 1);
  ::setenv("WEBKIT_INSPECTOR_HTTP_SERVER", "[::1]:9223", 1);
  // The addresses are swapped: the loopback [::1] HTTP entry now stays. Which entry is kept
  // follows its address, not its name.
  EXPECT_EQ(drop_inspector_variables(2, harness), std::vector<std::string>{"WEBKIT_INSPECTOR_SERVER"});
  EXPECT_STREQ(std::getenv("WEBKIT_INSPECTOR_HTTP_SERVER"), "[::1]:9223");
  ::unsetenv("WEBKIT_INSPECTOR_SERVER");
  ::unsetenv("WEBKIT_INSPECTOR_HTTP_SERVER");
  ::unsetenv("ZELTO_TEST_KEPT");
}

}  // namespace
}  // namespace zelto
