// Whether the panel lets WebDriver drive it. Automation hands a driver every
// command of the page, so it is allowed only when both hold: the program was
// started with the test harness's own switch, and WebKit's WebDriver started
// it (which it tells by the inspector address in the environment). The
// debugging variable alone, which a developer may have exported for other
// work, never opens the panel.
#pragma once

namespace zelto {

// The switch the end-to-end tests pass through the driver's browser options.
inline constexpr const char* kAutomationSwitch = "--allow-automation-for-tests";

// `inspector_server`: the value of WEBKIT_INSPECTOR_SERVER, null when unset.
bool automation_allowed(int argc, const char* const* argv, const char* inspector_server);

}  // namespace zelto
