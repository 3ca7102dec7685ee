// Calls one of the catalogue's commands inline, as the page would.
#pragma once

#include <string>

#include "lib/command.hpp"
#include "lib/commands.hpp"
#include "sessions/catalogue.hpp"
#include "support/command_call.hpp"

namespace zelto::testing {

inline Reply call_session_command(Catalogue& catalogue, const std::string& name,
                                  const Json& args = Json::object()) {
  InlineExecutor inline_executor;
  Dispatcher d(inline_executor);
  add_session_commands(d, catalogue);
  return call_command(d, name, args);
}

}  // namespace zelto::testing
