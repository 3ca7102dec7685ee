/*
 * Routes named calls to their bodies. set_body wraps a plain body into the asynchronous form, so
 * bodies_ holds only one kind. dispatch runs main commands at once and posts worker commands to
 * their routed executor or the default pool, always through run_async_body.
 */
#include "lib/dispatcher.hpp"

#include <atomic>
#include <memory>
#include <stdexcept>

#include "util/failure.hpp"
#include "util/text.hpp"

namespace zelto {

Dispatcher::Dispatcher(Executor& workers) : workers_(workers) {}

void Dispatcher::set_body(std::string_view name, Body body) {
  set_async_body(name, [body = std::move(body)](const Args& args, ReplyFn reply) {
    reply(run_body(body, args));
  });
}

void Dispatcher::set_async_body(std::string_view name, AsyncBody body) {
  if (!command_runs(name)) throw std::logic_error("no such command: " + std::string(name));
  bodies_[std::string(name)] = std::move(body);
}

bool Dispatcher::has_body(std::string_view name) const { return bodies_.count(name) > 0; }

void Dispatcher::route_worker(std::string_view name, Executor& executor) {
  if (command_runs(name) != Runs::Worker)
    throw std::logic_error("not a worker command: " + std::string(name));
  // This replaces any earlier route for the name. The executor is kept by pointer and must outlive
  // the dispatcher.
  routes_[std::string(name)] = &executor;
}

namespace {

// Runs a body that replies; a throw before its reply becomes the failure
// sentence, and the call is replied to exactly once either way.
void run_async_body(const AsyncBody& body, const Args& args, ReplyFn reply) {
  // The flag is shared by every copy of once, including the one the failure path uses. exchange
  // lets only the first reply through, even across threads.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  ReplyFn once = [answered, reply = std::move(reply)](Answer r) {
    if (!answered->exchange(true)) reply(std::move(r));
  };
  run_or_fail([&] { body(args, once); }, [&](std::string sentence) { once(fail(std::move(sentence))); });
}

}  // namespace

Answer run_body(const Body& body, const Args& args) {
  try {
    return body(args);
  } catch (...) {
    return fail(failure_sentence(std::current_exception()));
  }
}

bool Dispatcher::dispatch(std::string_view name, Json args, ReplyFn reply, ArgsText text) {
  const auto runs = command_runs(name);
  if (!runs) return false;
  auto it = bodies_.find(name);
  if (it == bodies_.end()) {
    reply(fail("The command " + echo_cut(name) + " is not available in this build of Zelto."));
    return true;
  }
  // Null, array or scalar arguments become an empty object, so every body sees an object.
  if (!args.is_object()) args = Json::object();
  // The body is copied so that the worker task keeps it even if bodies_ is changed later.
  AsyncBody body = it->second;
  if (*runs == Runs::Main) {
    run_async_body(body, Args(std::string(name), std::move(args), std::move(text)), std::move(reply));
    return true;
  }
  auto route = routes_.find(name);
  Executor& executor = route == routes_.end() ? workers_ : *route->second;
  executor.run_worker([body = std::move(body), name = std::string(name), args = std::move(args),
                       reply = std::move(reply), text = std::move(text)]() mutable {
    run_async_body(body, Args(name, std::move(args), std::move(text)), std::move(reply));
  });
  return true;
}

void Dispatcher::call(std::string_view name, Json args, ReplyFn reply, ArgsText text) {
  // reply is copied, not moved, because it is still needed here when dispatch declines the name.
  if (!dispatch(name, std::move(args), reply, std::move(text))) {
    reply(fail("Command " + echo_cut(name) + " not found"));
  }
}

}  // namespace zelto
