// Whether the panel lets WebDriver drive it. Automation hands a driver every
// command of the page, so it is allowed only when both hold: the program was
// started with the test harness's own switch, and WebKit's WebDriver started
// it (which it tells by the inspector address in the environment). The
// debugging variable alone, which a developer may have exported for other
// work, never opens the panel.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelto {

// The switch the end-to-end tests pass through the driver's browser options.
inline constexpr const char* kAutomationSwitch = "--allow-automation-for-tests";

// The harness's idle time for a hidden panel, "--idle-release-ms-for-tests=N"
// (N from 1 to 45000 milliseconds), so that a test waits seconds for the
// release, not minutes. Honoured only where automation is allowed.
inline constexpr std::string_view kIdleReleaseSwitch = "--idle-release-ms-for-tests=";
std::optional<unsigned> idle_release_ms_for_tests(int argc, const char* const* argv);

// `inspector_server`: the value of WEBKIT_INSPECTOR_SERVER, null when unset;
// only a loopback address with a port counts.
bool automation_allowed(int argc, const char* const* argv, const char* inspector_server);

// Whether the test harness's switch is among the arguments (not as the
// program's own name).
bool has_automation_switch(int argc, const char* const* argv);

// Whether an environment entry ("NAME=value", or a bare name) is one of
// WebKit's variables that open the page to remote inspection: the
// inspector's servers and the sandbox's debugging permissions.
bool is_inspector_variable(std::string_view entry);

// Whether an inspector address ("host:port") is on this machine's loopback:
// 127.0.0.0/8 or [::1], written as numbers, with a port from 1 to 65535.
bool is_loopback_address(std::string_view address);

// Unless the harness's switch is given, removes every inspector variable
// from the process's environment. Called first thing, before WebKit starts
// and before any thread could read the environment: the UI process and every
// web process it starts (which inherit it) then never listen for an
// inspector. With the switch, an inspector server whose address is not on
// the loopback is removed all the same. Returns the names removed.
std::vector<std::string> drop_inspector_variables(int argc, const char* const* argv);

}  // namespace zelto
