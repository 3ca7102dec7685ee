// The command handler: the table of the 48 commands the page may call, the
// reading of their arguments, and dispatch to the main thread or the workers.
#pragma once

#include <tl/expected.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace zelto {

// A command's answer: a JSON value, or the plain sentence shown to the user.
// Most bodies answer so.
using Reply = tl::expected<Json, std::string>;

inline Reply fail(std::string sentence) { return tl::make_unexpected(std::move(sentence)); }

// The value a command answers: JSON, or JSON already written out as text. A
// session's detail is kept written between loads, so that answering it again
// writes nothing and answering it after an append writes only the new
// events; such a value travels to the page as it is.
class ReplyValue {
 public:
  ReplyValue() = default;  // JSON null
  ReplyValue(Json value) : json_(std::move(value)) {}  // NOLINT: every JSON answer converts
  explicit ReplyValue(std::shared_ptr<const std::string> written) : written_(std::move(written)) {}

  // The written text, or null when the value is JSON.
  const std::shared_ptr<const std::string>& written() const { return written_; }
  // Appends the value as compact JSON text, as append_json writes it.
  void write(std::string& out) const;
  // The value as JSON, a written text read back: for tests and tools that
  // look into an answer, never on the way to the page.
  Json json() const;
  // Lets an Answer be taken as a Reply where JSON is wanted (tests' callbacks).
  operator Json() const { return json(); }  // NOLINT

 private:
  Json json_;
  std::shared_ptr<const std::string> written_;
};

// What travels from a body to the caller: the value, or the sentence.
using Answer = tl::expected<ReplyValue, std::string>;

// The text the page's command channel carries: {"ok":true,"value":…} or
// {"ok":false,"error":"…"}, written as append_json writes the same object.
std::string answer_envelope(const Answer& answer);
// The answer's value alone as JSON text (what zelto-host prints).
std::string answer_text(const ReplyValue& value);

enum class Runs { Main, Worker };

struct CommandSpec {
  std::string_view name;
  Runs runs;
};

// The 48 commands, in the order of the command table.
const std::vector<CommandSpec>& command_table();
// How a command runs, or nothing for an unknown name (matched exactly).
std::optional<Runs> command_runs(std::string_view name);

// Raised while reading arguments; its text is the whole failure sentence.
struct ArgError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads a command's arguments by key. A required argument that is missing or
// of the wrong type raises ArgError with the shell's argument error; optional
// ones read a missing key or null as absent. Read in the order of the table,
// so the first bad argument is the one reported.
class Args {
 public:
  // `repeated` holds the JSON pointers, relative to the arguments, of the
  // keys that one object of them gave twice (the parsed object keeps the
  // last value); a structure that must not repeat its fields refuses them.
  Args(std::string command, Json args, std::vector<std::string> repeated = {});

  std::string text(std::string_view key) const;
  // A text that names a file or folder: one holding a NUL byte is refused,
  // since the system would read only the part before it.
  std::string path(std::string_view key) const;
  std::vector<std::string> paths(std::string_view key) const;
  std::optional<std::string> opt_text(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::optional<bool> opt_bool(std::string_view key) const;
  std::int64_t integer(std::string_view key) const;
  std::optional<std::int64_t> opt_integer(std::string_view key) const;
  std::vector<std::string> texts(std::string_view key) const;
  // A list (its items unchecked) or an object, required.
  const Json& list(std::string_view key) const;
  const Json& object(std::string_view key) const;
  // A whole number from 0 to 2^32-1, required.
  std::uint32_t u32(std::string_view key) const;
  // A whole number from 0 to 2^64-1, required.
  std::uint64_t u64(std::string_view key) const;

  // For arguments that hold a structure: the failure of argument `key`
  // because of `why` ("missing field `x`", …).
  [[noreturn]] void fail_arg(std::string_view key, const std::string& why) const;
  // The field `name` of a structure inside argument `key` (`field` is null
  // when missing), which must be a text.
  std::string field_text(std::string_view key, const Json* field, std::string_view name) const;
  // A value inside argument `key` that must be a whole number from 0 to 2^32-1.
  std::uint32_t u32_value(std::string_view key, const Json& v) const;
  // Fails argument `key` when its structure gave one of its fields twice.
  void refuse_repeated_fields(std::string_view key) const;

  const std::string& command() const { return command_; }
  const Json& raw() const { return args_; }

 private:
  const Json* find(std::string_view key) const;
  [[noreturn]] void missing(std::string_view key) const;
  [[noreturn]] void mismatch(std::string_view key, const Json& v, std::string_view expected) const;

  std::string command_;
  Json args_;
  std::vector<std::string> repeated_;
};

// Describes a JSON value the way the argument errors name it ("null",
// "string \"x\"", "integer `5`", …).
std::string describe_json(const Json& v);

// A body answers JSON (a Reply) or a written value (an Answer).
using Body = std::function<Answer(const Args&)>;
using ReplyFn = std::function<void(Answer)>;
// A body that answers when its answer is ready (a main command waiting on
// the desktop, say) instead of blocking the thread it runs on: it calls the
// reply function exactly once, now or later. What it throws before that is
// answered as a failure.
using AsyncBody = std::function<void(const Args&, ReplyFn)>;

// Where commands run. The desktop program posts to its main loop and a
// worker pool; tools and tests may run everything inline.
class Executor {
 public:
  virtual ~Executor() = default;
  virtual void run_worker(std::function<void()> task) = 0;
};

// Runs every task at once on the calling thread.
class InlineExecutor : public Executor {
 public:
  void run_worker(std::function<void()> task) override { task(); }
};

// A fixed pool of threads for worker commands.
class ThreadPoolExecutor : public Executor {
 public:
  explicit ThreadPoolExecutor(unsigned threads);
  ~ThreadPoolExecutor() override;
  void run_worker(std::function<void()> task) override;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

class Dispatcher {
 public:
  explicit Dispatcher(Executor& workers);

  // Sets the body of one of the 48 commands; throws std::logic_error for a
  // name outside the table.
  void set_body(std::string_view name, Body body);
  void set_async_body(std::string_view name, AsyncBody body);
  bool has_body(std::string_view name) const;

  // Runs one worker command on another executor, so that calls which wait
  // long on the network do not hold the workers that other commands need.
  void route_worker(std::string_view name, Executor& executor);

  // Takes the call and answers it exactly once through `reply` (a main
  // command before this returns, a worker command from a worker thread), or
  // declines an unknown name by returning false without answering.
  // `repeated` as for Args.
  bool dispatch(std::string_view name, Json args, ReplyFn reply,
                std::vector<std::string> repeated = {});

  // dispatch, answering an unknown name with "Command NAME not found".
  void call(std::string_view name, Json args, ReplyFn reply, std::vector<std::string> repeated = {});

 private:
  Executor& workers_;
  std::map<std::string, AsyncBody, std::less<>> bodies_;
  std::map<std::string, Executor*, std::less<>> routes_;
};

// Runs a body and turns anything it throws into a failure sentence.
Answer run_body(const Body& body, const Args& args);

}  // namespace zelto
