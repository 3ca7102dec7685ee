/*
 * Holds the command table, the argument readers, a thread pool for worker commands, the reply
 * envelope and the dispatcher that ties them together. A call reaches dispatch or call with a
 * name, JSON arguments and a list of repeated JSON pointers. The name is looked up in the table
 * and its registered body is found. That body then runs at once on the calling thread for Main
 * commands, or as a queued task on an executor for Worker commands. Bodies are registered through
 * set_body or set_async_body, which refuse names outside the table, and every body is wrapped so
 * it answers exactly once, with exceptions turned into failure sentences.
 */
#include "lib/command.hpp"

#include "util/text.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>

namespace zelto {

// Built once on first use, as a function-local static. Main entries run on the thread that calls
// dispatch; Worker entries are queued on an executor.
const std::vector<CommandSpec>& command_table() {
  static const std::vector<CommandSpec> table = {
      {"sessions_list", Runs::Worker},
      {"session_load", Runs::Worker},
      {"sessions_search", Runs::Worker},
      {"usage_limits", Runs::Worker},
      {"attention_state", Runs::Worker},
      {"sources_info", Runs::Main},
      {"autosave_status", Runs::Main},
      {"project_snapshot", Runs::Worker},
      {"handoff_write", Runs::Worker},
      {"targets_detect", Runs::Worker},
      {"launch_app", Runs::Main},
      {"launch_cli", Runs::Main},
      {"launch_custom", Runs::Main},
      {"auto_paste", Runs::Worker},
      {"read_chat_file", Runs::Worker},
      {"ai_complete", Runs::Worker},
      {"ai_models", Runs::Worker},
      {"ai_test", Runs::Worker},
      {"secret_set", Runs::Main},
      {"secret_has", Runs::Main},
      {"secret_delete", Runs::Main},
      {"store_load", Runs::Main},
      {"store_save", Runs::Main},
      {"data_paths", Runs::Main},
      {"open_folder", Runs::Main},
      {"path_exists", Runs::Main},
      {"clipboard_read_text", Runs::Main},
      {"clipboard_write_text", Runs::Main},
      {"dock_set", Runs::Main},
      {"dock_state", Runs::Main},
      {"panel_hide", Runs::Main},
      {"panel_show", Runs::Main},
      {"tab_refresh", Runs::Main},
      {"quit_app", Runs::Main},
      {"take_pending", Runs::Main},
      {"shell_info", Runs::Main},
      {"autostart_enabled", Runs::Main},
      {"set_autostart", Runs::Main},
      {"create_desktop_shortcut", Runs::Main},
      {"desktop_shortcut_exists", Runs::Main},
      {"capture_screen", Runs::Worker},
      {"clipboard_image_save", Runs::Worker},
      {"clipboard_copy_image", Runs::Worker},
      {"shot_delete", Runs::Main},
      {"activity_recent", Runs::Main},
      {"activity_config", Runs::Main},
      {"activity_clear", Runs::Main},
      {"activity_note", Runs::Main},
  };
  return table;
}

// A linear scan with an exact, case-sensitive match, so "Session_load" or a name with trailing
// spaces gives nullopt.
std::optional<Runs> command_runs(std::string_view name) {
  for (const auto& c : command_table()) {
    if (c.name == name) return c.runs;
  }
  return std::nullopt;
}

// ---- arguments ----

Args::Args(std::string command, Json args, std::vector<std::string> repeated)
    : command_(std::move(command)), args_(std::move(args)), repeated_(std::move(repeated)) {}

// Arrays and objects are named only by kind, so a failure sentence never embeds a whole structure.
std::string describe_json(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Json::value_t::string:
      return "string " + Json(echo_cut(v.get_ref<const std::string&>())).dump();
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

const Json* Args::find(std::string_view key) const { return member(args_, key); }

void Args::missing(std::string_view key) const {
  fail_arg(key, "command " + command_ + " missing required key " + std::string(key));
}

// For example, 3.5 where a string is wanted gives "invalid type: floating point `3.5`, expected a
// string".
void Args::mismatch(std::string_view key, const Json& v, std::string_view expected) const {
  fail_arg(key, "invalid type: " + describe_json(v) + ", expected " + std::string(expected));
}

std::string Args::text(std::string_view key) const {
  const Json* v = find(key);
  if (!v) missing(key);
  if (!v->is_string()) mismatch(key, *v, "a string");
  return v->get<std::string>();
}

std::string Args::path(std::string_view key) const {
  std::string p = text(key);
  if (p.find('\0') != std::string::npos) fail_arg(key, "a path cannot hold a NUL byte");
  return p;
}

std::vector<std::string> Args::paths(std::string_view key) const {
  std::vector<std::string> out = texts(key);
  for (const auto& p : out)
    if (p.find('\0') != std::string::npos) fail_arg(key, "a path cannot hold a NUL byte");
  return out;
}

std::optional<std::string> Args::opt_text(std::string_view key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) mismatch(key, *v, "a string");
  return v->get<std::string>();
}

bool Args::boolean(std::string_view key) const {
  const Json* v = find(key);
  if (!v) missing(key);
  if (!v->is_boolean()) mismatch(key, *v, "a boolean");
  return v->get<bool>();
}

std::optional<bool> Args::opt_bool(std::string_view key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_boolean()) mismatch(key, *v, "a boolean");
  return v->get<bool>();
}

std::int64_t Args::integer(std::string_view key) const {
  const Json* v = find(key);
  if (!v) missing(key);
  const auto out = as_i64(*v);
  if (!out) mismatch(key, *v, "i64");
  return *out;
}

std::optional<std::int64_t> Args::opt_integer(std::string_view key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  const auto out = as_i64(*v);
  if (!out) mismatch(key, *v, "i64");
  return out;
}

std::vector<std::string> Args::texts(std::string_view key) const {
  const Json* v = find(key);
  if (!v) missing(key);
  if (!v->is_array()) mismatch(key, *v, "a sequence");
  std::vector<std::string> out;
  out.reserve(v->size());
  for (const auto& item : *v) {
    if (!item.is_string()) mismatch(key, item, "a string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

const Json& Args::list(std::string_view key) const {
  const Json* v = find(key);
  if (!v) missing(key);
  if (!v->is_array()) mismatch(key, *v, "a sequence");
  return *v;
}

const Json& Args::object(std::string_view key) const {
  const Json* v = find(key);
  if (!v) missing(key);
  if (!v->is_object()) mismatch(key, *v, "a map");
  return *v;
}

std::uint32_t Args::u32(std::string_view key) const {
  const Json* v = find(key);
  if (!v) missing(key);
  return u32_value(key, *v);
}

std::uint64_t Args::u64(std::string_view key) const {
  const Json* v = find(key);
  if (!v) missing(key);
  if (!v->is_number_integer()) mismatch(key, *v, "u64");  // signed or unsigned
  const auto n = as_count(*v);
  if (!n) fail_arg(key, "invalid value: " + describe_json(*v) + ", expected u64");
  return *n;
}

void Args::fail_arg(std::string_view key, const std::string& why) const {
  throw ArgError("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + why);
}

// Unlike a check over raw text, this reads the pointers handed in at construction; an empty list
// never fails. The prefix has no outer part, so key "opts" matches "/opts/field".
void Args::refuse_repeated_fields(std::string_view key) const {
  // A field of the structure itself: "/key/field" with no further piece.
  const std::string inside = "/" + std::string(key) + "/";
  for (const auto& pointer : repeated_) {
    if (pointer.compare(0, inside.size(), inside) != 0) continue;
    std::string field = pointer.substr(inside.size());
    // Pointers reaching deeper than one level, like "/opts/a/b", belong to nested structures and
    // are skipped.
    if (field.find('/') != std::string::npos) continue;
    // Undo the pointer's escapes: "~1" is "/", "~0" is "~".
    std::string name;
    for (std::size_t i = 0; i < field.size(); ++i) {
      if (field[i] == '~' && i + 1 < field.size()) {
        name += field[i + 1] == '1' ? '/' : '~';
        ++i;
      } else {
        name += field[i];
      }
    }
    // fail_arg throws, so the first matching pointer in repeated_ is the one reported, after its
    // "~1" and "~0" escapes are undone.
    fail_arg(key, "duplicate field `" + echo_cut(name) + "`");
  }
}

std::string Args::field_text(std::string_view key, const Json* field, std::string_view name) const {
  if (!field) fail_arg(key, "missing field `" + std::string(name) + "`");
  if (!field->is_string()) mismatch(key, *field, "a string");
  return field->get<std::string>();
}

// Non-integers fail as type errors. Integers that as_count gives nothing for, or that exceed
// UINT32_MAX, fail as value errors, so the cast below never truncates.
std::uint32_t Args::u32_value(std::string_view key, const Json& v) const {
  if (!v.is_number_integer()) mismatch(key, v, "u32");  // signed or unsigned
  const auto n = as_count(v);
  if (!n || *n > UINT32_MAX) fail_arg(key, "invalid value: " + describe_json(v) + ", expected u32");
  return static_cast<std::uint32_t>(*n);
}

// ---- workers ----

struct ThreadPoolExecutor::State {
  // Guards both queue and stop; cv wakes the workers when either changes.
  std::mutex mu;
  std::condition_variable cv;
  std::deque<std::function<void()>> queue;
  bool stop = false;
};

// A request for zero threads still gets one, so queued tasks always have a thread to run them.
ThreadPoolExecutor::ThreadPoolExecutor(unsigned threads) : state_(std::make_shared<State>()) {
  if (threads == 0) threads = 1;
  for (unsigned i = 0; i < threads; ++i) {
    // Each detached thread holds its own copy of the shared State, so the mutex and queue stay
    // alive after the executor is destroyed, until the last thread exits.
    std::thread([state = state_] {
      for (;;) {
        std::function<void()> task;
        {
          std::unique_lock<std::mutex> lock(state->mu);
          state->cv.wait(lock, [&] { return state->stop || !state->queue.empty(); });
          // A thread returns only when the queue is empty, which can happen only after stop is
          // set. Tasks queued before destruction are therefore still drained.
          if (state->queue.empty()) return;
          task = std::move(state->queue.front());
          state->queue.pop_front();
        }
        // The task runs outside the lock, so other workers can take tasks and run_worker can push
        // meanwhile.
        task();
      }
    }).detach();
  }
}

// Threads are not joined; this sets stop and wakes all of them, and each exits once it finds the
// queue empty.
ThreadPoolExecutor::~ThreadPoolExecutor() {
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->stop = true;
  }
  state_->cv.notify_all();
}

// The task is queued under the lock, and one waiting thread is woken after the lock is released.
void ThreadPoolExecutor::run_worker(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(state_->mu);
    state_->queue.push_back(std::move(task));
  }
  state_->cv.notify_one();
}

// ---- answers ----

void ReplyValue::write(std::string& out) const {
  // Pre-written text is appended verbatim; otherwise json_ is serialised.
  if (written_) {
    out += *written_;
  } else {
    append_json(out, json_);
  }
}

// The false argument asks parse not to throw on text it cannot read.
Json ReplyValue::json() const {
  if (!written_) return json_;
  // Our own writing, read back without the depth bound that guards input.
  return Json::parse(*written_, nullptr, false);
}

// A failure gives {"ok":false,"error":E}. A success gives {"ok":true,"value":V}, e.g. written
// "[1]" gives {"ok":true,"value":[1]}.
std::string answer_envelope(const Answer& answer) {
  if (!answer) {
    Json out = Json::object();
    out["ok"] = false;
    out["error"] = answer.error();
    std::string text;
    append_json(text, out);
    return text;
  }
  // {"ok":true,"value":V}, with V as it is written: a written value is not
  // read or written again.
  constexpr std::string_view kOpen = "{\"ok\":true,\"value\":";
  std::string text;
  // The reservation covers the prefix, the written text if any and the closing brace; an unwritten
  // value grows the string as it is serialised.
  text.reserve(kOpen.size() + (answer->written() ? answer->written()->size() : 0) + 1);
  text += kOpen;
  answer->write(text);
  text += '}';
  return text;
}

// Only the value itself, without the ok/value envelope.
std::string answer_text(const ReplyValue& value) {
  std::string text;
  value.write(text);
  return text;
}

// ---- dispatch ----

Dispatcher::Dispatcher(Executor& workers) : workers_(workers) {}

// A plain body becomes an answering one that replies once with run_body's result, so dispatch only
// ever deals in AsyncBody.
void Dispatcher::set_body(std::string_view name, Body body) {
  set_async_body(name, [body = std::move(body)](const Args& args, ReplyFn reply) {
    reply(run_body(body, args));
  });
}

// Throws for a name outside the table. Registering a name twice replaces the earlier body.
void Dispatcher::set_async_body(std::string_view name, AsyncBody body) {
  if (!command_runs(name)) throw std::logic_error("no such command: " + std::string(name));
  bodies_[std::string(name)] = std::move(body);
}

bool Dispatcher::has_body(std::string_view name) const { return bodies_.count(name) > 0; }

// Only Worker commands can be routed. The executor is kept by pointer, so it must stay alive for
// as long as dispatch may route to it.
void Dispatcher::route_worker(std::string_view name, Executor& executor) {
  if (command_runs(name) != Runs::Worker)
    throw std::logic_error("not a worker command: " + std::string(name));
  routes_[std::string(name)] = &executor;
}

namespace {

// Runs an answering body; a throw before its answer becomes the failure
// sentence, and the call is answered exactly once either way.
void run_async_body(const AsyncBody& body, const Args& args, ReplyFn reply) {
  // The flag is shared by every copy of once, and exchange lets only the first reply through, even
  // across threads.
  auto answered = std::make_shared<std::atomic<bool>>(false);
  ReplyFn once = [answered, reply = std::move(reply)](Answer r) {
    if (!answered->exchange(true)) reply(std::move(r));
  };
  // Kept for a throw that is not a std::exception, which the catch-all below leaves unchanged.
  Answer failure = fail("Something went wrong in Zelto.");
  try {
    // A body that returns normally owns the answer, and may give it later through a copy of once.
    // A throw after it has answered is dropped by once.
    body(args, once);
    return;
  } catch (const ArgError& e) {
    failure = fail(e.what());
  } catch (const std::exception& e) {
    failure = fail(std::string("Something went wrong in Zelto: ") + e.what());
  } catch (...) {
  }
  once(std::move(failure));
}

}  // namespace

// ArgError text is already a whole sentence and passes unchanged; other std exceptions get the
// generic prefix.
Answer run_body(const Body& body, const Args& args) {
  try {
    return body(args);
  } catch (const ArgError& e) {
    return fail(e.what());
  } catch (const std::exception& e) {
    return fail(std::string("Something went wrong in Zelto: ") + e.what());
  } catch (...) {
    return fail("Something went wrong in Zelto.");
  }
}

// Returns false only for a name outside the table. A known name with no body is still answered, as
// unavailable, and returns true.
bool Dispatcher::dispatch(std::string_view name, Json args, ReplyFn reply,
                          std::vector<std::string> repeated) {
  const auto runs = command_runs(name);
  if (!runs) return false;
  auto it = bodies_.find(name);
  if (it == bodies_.end()) {
    reply(fail("The command " + echo_cut(name) + " is not available in this build of Zelto."));
    return true;
  }
  // Non-object arguments are replaced by an empty map, so a required key then reads as missing.
  if (!args.is_object()) args = Json::object();
  // Copied so the registered body stays in bodies_ for later calls while the task owns its own
  // copy.
  AsyncBody body = it->second;
  if (*runs == Runs::Main) {
    // Main commands run synchronously, before dispatch returns.
    run_async_body(body, Args(std::string(name), std::move(args), std::move(repeated)), std::move(reply));
    return true;
  }
  auto route = routes_.find(name);
  // A per-command route wins; otherwise the dispatcher's default workers run the task.
  Executor& executor = route == routes_.end() ? workers_ : *route->second;
  // Everything is captured by value or moved in, so the task owns its data after dispatch returns,
  // and the Args is built on the worker thread.
  executor.run_worker([body = std::move(body), name = std::string(name), args = std::move(args),
                       reply = std::move(reply), repeated = std::move(repeated)]() mutable {
    run_async_body(body, Args(name, std::move(args), std::move(repeated)), std::move(reply));
  });
  return true;
}

void Dispatcher::call(std::string_view name, Json args, ReplyFn reply,
                      std::vector<std::string> repeated) {
  // reply is passed by copy, not moved, because it is still needed here to answer an unknown name.
  if (!dispatch(name, std::move(args), reply, std::move(repeated))) {
    reply(fail("Command " + echo_cut(name) + " not found"));
  }
}

}  // namespace zelto
