/*
 * Decides from the command line and the environment whether a WebDriver session may drive the
 * panel, and strips WebKit's inspector variables before WebKit starts. has_automation_switch is
 * the shared test: automation_allowed pairs it with a loopback check of the inspector address,
 * drop_inspector_variables uses it to pick which environ entries stay, and
 * idle_release_ms_for_tests reads the harness's idle time. is_loopback_address splits "host:port"
 * by hand and hands the host to inet_pton, so only numeric addresses pass.
 */
#include "shell/automation.hpp"

#include "shell/panel.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <unistd.h>

#include <string_view>

namespace zelto {

bool has_automation_switch(int argc, const char* const* argv) {
  // Starts at 1 so that argv[0], the program's own name, never counts; null entries are skipped.
  for (int i = 1; i < argc; ++i) {
    if (argv[i] && std::string_view(argv[i]) == kAutomationSwitch) return true;
  }
  return false;
}

std::optional<unsigned> idle_release_ms_for_tests(int argc, const char* const* argv) {
  std::optional<unsigned> ms;
  // Every occurrence overwrites `ms`, so the last switch decides, and a bad last one yields
  // nullopt even after a good one.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i] ? argv[i] : "";
    if (!arg.starts_with(kIdleReleaseSwitch)) continue;
    const std::string_view digits = arg.substr(kIdleReleaseSwitch.size());
    unsigned value = 0;
    // At most five digits keeps `value` under 100000, so it cannot overflow; "=250" yields 250,
    // while "=0" or "=99999" yield nothing because of the 1 to kIdleDestroyMs range below.
    bool good = !digits.empty() && digits.size() <= 5;
    for (const char c : digits) {
      if (c < '0' || c > '9') good = false;
      else value = value * 10 + static_cast<unsigned>(c - '0');
    }
    ms = good && value >= 1 && value <= kIdleDestroyMs ? std::optional<unsigned>(value) : std::nullopt;
  }
  return ms;
}

bool is_loopback_address(std::string_view address) {
  // rfind, so that an IPv6 host's own colons stay in the host: "[::1]:9222" splits into "[::1]"
  // and "9222".
  const auto colon = address.rfind(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view port = address.substr(colon + 1);
  if (port.empty() || port.size() > 5) return false;
  unsigned number = 0;
  for (const char c : port) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  // Five digits can still reach 99999, hence the range check.
  if (number == 0 || number > 65535) return false;
  std::string host(address.substr(0, colon));
  // Brackets mark an IPv6 host; only ::1 counts as loopback.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    in6_addr v6{};
    return ::inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
  }
  in_addr v4{};
  // s_addr is in network order; after ntohl the top byte is the first octet, 127 for 127.0.0.1.
  return ::inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

bool automation_allowed(int argc, const char* const* argv, const char* inspector_server) {
  // A null or non-loopback address refuses before the arguments are looked at.
  if (!inspector_server || !is_loopback_address(inspector_server)) return false;
  return has_automation_switch(argc, argv);
}

bool is_inspector_variable(std::string_view entry) {
  const std::string_view name = entry.substr(0, entry.find('='));
  // WEBKIT_INSPECTOR_SERVER, WEBKIT_INSPECTOR_HTTP_SERVER and any later
  // sibling of theirs.
  return name.starts_with("WEBKIT_INSPECTOR") || name == "WEBKIT_ENABLE_DEBUG_PERMISSIONS_IN_SANDBOX";
}

std::vector<std::string> drop_inspector_variables(int argc, const char* const* argv) {
  std::vector<std::string> names;
  const bool harness = has_automation_switch(argc, argv);
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    if (!is_inspector_variable(entry)) continue;
    const auto eq = entry.find('=');
    const std::string_view name = entry.substr(0, eq);
    // Under the harness's switch an inspector server stays only where the
    // driver puts it, on this machine's loopback: an address such as
    // 0.0.0.0 would open the panel to the network.
    if (harness && (!name.ends_with("_SERVER") ||
                    (eq != std::string_view::npos && is_loopback_address(entry.substr(eq + 1)))))
      continue;
    names.emplace_back(name);
  }
  // Names are gathered first and unset only after the walk, because unsetenv changes environ while
  // it is being iterated.
  for (const auto& name : names) ::unsetenv(name.c_str());
  return names;
}

}  // namespace zelto
