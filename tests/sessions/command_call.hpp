// Calls one of the catalogue's commands inline, as the page would.
#pragma once

#include <string>

#include "lib/command.hpp"
#include "lib/commands.hpp"

namespace zelto::testing {

inline Reply call_session_command(const std::string& name, const Json& args = Json::object()) {
  InlineExecutor inline_executor;
  Dispatcher d(inline_executor);
  add_session_commands(d);
  Reply out = fail("not answered");
  d.call(name, args, [&](Reply r) { out = std::move(r); });
  return out;
}

}  // namespace zelto::testing
