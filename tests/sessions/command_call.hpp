// Calls one of the catalogue's commands inline, as the page would.
#pragma once

#include <string>

#include "lib/command.hpp"
#include "lib/commands.hpp"
#include "support/command_call.hpp"

namespace zelto::testing {

inline Reply call_session_command(const std::string& name, const Json& args = Json::object()) {
  InlineExecutor inline_executor;
  Dispatcher d(inline_executor);
  add_session_commands(d);
  return call_command(d, name, args);
}

}  // namespace zelto::testing
