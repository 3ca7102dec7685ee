// The dispatcher: takes a call by name, reads its arguments, runs its body
// on the main thread or a worker, and returns exactly one answer.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "lib/answer.hpp"
#include "lib/args.hpp"
#include "lib/command_table.hpp"
#include "lib/executor.hpp"
#include "util/json.hpp"

namespace zelto {

// A body returns JSON (a Reply) or a serialised value (an Answer).
using Body = std::function<Answer(const Args&)>;
using ReplyFn = std::function<void(Answer)>;
// A body that replies when its answer is ready (a main command waiting on
// the desktop, say) instead of blocking the thread it runs on: it calls the
// reply function exactly once, now or later. What it throws before that is
// returned as a failure.
using AsyncBody = std::function<void(const Args&, ReplyFn)>;

class Dispatcher {
 public:
  explicit Dispatcher(Executor& workers);

  // Sets the body of a command of the table; throws std::logic_error for a
  // name outside it.
  void set_body(std::string_view name, Body body);
  void set_async_body(std::string_view name, AsyncBody body);
  bool has_body(std::string_view name) const;

  // Runs one worker command on another executor, so that calls which wait
  // long on the network do not hold the workers that other commands need.
  void route_worker(std::string_view name, Executor& executor);

  // Takes the call and replies exactly once through `reply` (a main command
  // before this returns, a worker command from a worker thread), or declines
  // an unknown name by returning false without replying. `text`, when
  // given, is what `args` was parsed from (ArgsText).
  bool dispatch(std::string_view name, Json args, ReplyFn reply, ArgsText text = {});

  // dispatch, replying to an unknown name with "Command NAME not found".
  void call(std::string_view name, Json args, ReplyFn reply, ArgsText text = {});

 private:
  Executor& workers_;
  std::map<std::string, AsyncBody, std::less<>> bodies_;
  std::map<std::string, Executor*, std::less<>> routes_;
};

// Runs a body and turns anything it throws into a failure sentence.
Answer run_body(const Body& body, const Args& args);

}  // namespace zelto
