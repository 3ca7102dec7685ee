#include "shell/automation.hpp"

#include <string_view>

namespace zelto {

bool automation_allowed(int argc, const char* const* argv, const char* inspector_server) {
  if (!inspector_server || !*inspector_server) return false;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] && std::string_view(argv[i]) == kAutomationSwitch) return true;
  }
  return false;
}

}  // namespace zelto
