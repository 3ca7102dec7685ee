#include "shell/automation.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <string_view>

namespace zelto {

bool has_automation_switch(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] && std::string_view(argv[i]) == kAutomationSwitch) return true;
  }
  return false;
}

bool automation_allowed(int argc, const char* const* argv, const char* inspector_server) {
  if (!inspector_server || !*inspector_server) return false;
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
  if (has_automation_switch(argc, argv)) return names;
  for (char** e = environ; e && *e; ++e) {
    const std::string_view entry(*e);
    if (is_inspector_variable(entry)) names.emplace_back(entry.substr(0, entry.find('=')));
  }
  for (const auto& name : names) ::unsetenv(name.c_str());
  return names;
}

}  // namespace zelto
