// Calls a command on a dispatcher as the page would and answers its reply.
#pragma once

#include <string_view>
#include <utility>

#include "lib/command.hpp"

namespace zelto::testing {

// With an inline executor the reply has come when the call returns; a
// command that did not answer gives "not answered".
inline Reply call_command(Dispatcher& d, std::string_view name, Json args = Json::object()) {
  Reply out = fail("not answered");
  d.call(name, std::move(args), [&](Answer a) { out = parsed_reply(a); });
  return out;
}

// The same, the answer as it came: a written value stays written.
inline Answer call_command_answer(Dispatcher& d, std::string_view name, Json args = Json::object()) {
  Answer out = fail("not answered");
  d.call(name, std::move(args), [&](Answer a) { out = std::move(a); });
  return out;
}

}  // namespace zelto::testing
