// Provider keys in a real Secret Service, and zelto-host driven as a
// subprocess against the fake provider. Runs only inside with_keyring.sh,
// which starts a private D-Bus session with a fresh, unlocked keyring, so the
// user's own keyring is never touched.
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>

#include "lib/commands_llm.hpp"
#include "llm/fake_provider.hpp"
#include "llm/keys.hpp"
#include "platform/credential_store.hpp"
#include "support/eventually.hpp"
#include "util/json.hpp"

extern char** environ;

namespace zelto {
namespace {

using test::eventually;
using test::FakeAnswer;
using test::FakeProvider;
using test::Recorded;

class LlmKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* sandbox = std::getenv("ZELTO_KEYRING_SANDBOX");
    if (!sandbox || std::string(sandbox) != "1") {
      FAIL() << "run this program through tests/llm/with_keyring.sh (ctest -R llm_keyring); "
                "it writes keyring items and must not touch the user's own keyring";
    }
    store = secret_service_store();
    for (auto name : key_names()) ASSERT_TRUE(secret_delete(*store, name).has_value());
  }
  std::shared_ptr<CredentialStore> store;
};

TEST_F(LlmKeyring, StoreReadsWritesAndRemovesItems) {
  auto missing = store->read("com.zelto.app", "anthropic");
  ASSERT_TRUE(missing.has_value()) << missing.error().reason;
  EXPECT_FALSE(*missing);
  ASSERT_TRUE(store->write("com.zelto.app", "anthropic", "Zelto API key (anthropic)", "first").has_value());
  const std::string binary("sk-\0tail", 8);  // kept whole, not cut at the NUL
  auto replaced = store->write("com.zelto.app", "anthropic", "Zelto API key (anthropic)", binary);
  ASSERT_TRUE(replaced.has_value()) << replaced.error().reason;
  auto read = store->read("com.zelto.app", "anthropic");
  ASSERT_TRUE(read.has_value() && *read);
  EXPECT_TRUE(**read == binary) << "the stored key did not read back unchanged";
  // Another service's item of the same account is a different item.
  auto other = store->read("com.example.other", "anthropic");
  ASSERT_TRUE(other.has_value());
  EXPECT_FALSE(*other);
  EXPECT_EQ(store->remove("com.zelto.app", "anthropic"), true);
  EXPECT_EQ(store->remove("com.zelto.app", "anthropic"), false);
}

TEST_F(LlmKeyring, KeyCommandsAgainstTheSecretService) {
  ASSERT_TRUE(secret_set(*store, "openai", "  sk-key-with-break\n").has_value());
  EXPECT_EQ(secret_has(*store, "openai"), true);
  EXPECT_TRUE(read_api_key(*store, "openai") == std::optional<std::string>("sk-key-with-break"))
      << "the trailing line break was stored";
  EXPECT_EQ(secret_has(*store, "anthropic"), false);

  struct Case {
    std::string label, name, value, error;
  };
  const std::vector<Case> refused = {
      {"blank value before the name", "ollama", " \n", "The key is empty."},
      {"unknown name", "ollama", "k", "Unknown key \"ollama\""},
      {"too long", "gemini", std::string(1281, 'k'),
       "Could not save to the keyring: Attribute 'password encoded as UTF-16' is longer than "
       "platform limit of 2560 chars"},
  };
  for (const auto& c : refused) {
    auto r = secret_set(*store, c.name, c.value);
    ASSERT_FALSE(r.has_value()) << c.label;
    EXPECT_EQ(r.error(), c.error) << c.label;
  }
  EXPECT_EQ(secret_has(*store, "gemini"), false);
  EXPECT_EQ(secret_has(*store, "ollama").error(), "Unknown key \"ollama\"");
  EXPECT_TRUE(secret_delete(*store, "openrouter").has_value()) << "never stored, still fine";
  ASSERT_TRUE(secret_delete(*store, "openai").has_value());
  EXPECT_EQ(secret_has(*store, "openai"), false);

  // An item with an empty secret counts as no key.
  ASSERT_TRUE(store->write("com.zelto.app", "openai", "Zelto API key (openai)", "").has_value());
  ASSERT_TRUE(store->write("com.zelto.app", "custom", "Zelto API key (custom)", "").has_value());
  EXPECT_EQ(secret_has(*store, "openai"), false);
  EXPECT_EQ(llm_api_key(*store, "openai").error(),
            "No API key saved for OpenAI. Add one in Settings → Polish with your own AI.");
  EXPECT_EQ(llm_api_key(*store, "custom").value(), std::optional<std::string>());
}

// A locked keyring whose password prompt nobody answers (with_keyring.sh
// --prompt-never-answers): a save is given up at the time limit with a
// sentence that names the keyring, and the caller is free again.
class LlmLockedKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* silent = std::getenv("ZELTO_KEYRING_SILENT_PROMPTER");
    if (!silent || std::string(silent) != "1") {
      FAIL() << "run this program through tests/llm/with_keyring.sh --prompt-never-answers "
                "(ctest -R llm_keyring_locked)";
    }
  }
  static void lock_keyring() {
    ASSERT_EQ(std::system("dbus-send --session --print-reply --dest=org.freedesktop.secrets "
                          "/org/freedesktop/secrets org.freedesktop.Secret.Service.Lock "
                          "array:objpath:/org/freedesktop/secrets/aliases/default >/dev/null"),
              0);
  }
};

TEST_F(LlmLockedKeyring, SaveGivesUpAtTheTimeLimit) {
  lock_keyring();
  // One call only: the daemon may not survive its prompt being dismissed
  // while the prompter is still starting.
  auto saved = secret_set(*secret_service_store(std::chrono::milliseconds(300)), "openai", "sk-one");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error(),
            "Could not save to the keyring: the keyring did not answer within 300 ms. If it is "
            "locked, unlock it and save the key again.");
}

// The same at the program's own time limit (60 s), through the command
// handler as the panel has it, on a keyring of its own: the key commands
// (taken on the main loop) and an AI call (started on the one worker)
// return at once, the worker stays free for other commands, and each call
// says at the limit that the keyring did not answer, never that no key is
// saved; no request goes out without its key.
class LlmLockedKeyringFullLimit : public LlmLockedKeyring {};

// One call's answer, given later from another thread.
class Later {
 public:
  ReplyFn fn() {
    return [s = state_](Answer r) {
      std::lock_guard<std::mutex> lock(s->mu);
      s->answer = std::move(r);
      s->cv.notify_all();
    };
  }
  bool answered() const {
    std::lock_guard<std::mutex> lock(state_->mu);
    return state_->answer.has_value();
  }
  // The failure sentence, once answered (bounded wait).
  std::string sentence() {
    std::unique_lock<std::mutex> lock(state_->mu);
    if (!state_->cv.wait_for(lock, std::chrono::seconds(150), [&] { return state_->answer.has_value(); })) {
      return "(not answered)";
    }
    return *state_->answer ? "(succeeded)" : state_->answer->error();
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::optional<Answer> answer;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

TEST_F(LlmLockedKeyringFullLimit, NothingWaitsAndEveryCallSaysTheKeyringDidNotAnswer) {
  const auto store = secret_service_store();
  ASSERT_EQ(kKeyringTimeLimit, std::chrono::seconds(60));
  // A saved key, so that reading it needs the keyring unlocked.
  ASSERT_TRUE(secret_set(*store, "openai", "sk-locked-away").has_value());
  lock_keyring();

  FakeProvider server;
  server.answer(200, R"({"choices":[{"message":{"content":"ready"}}]})");
  LlmContext ctx;
  ctx.keys = store;
  ctx.hosts.anthropic = ctx.hosts.gemini = ctx.hosts.openai = ctx.hosts.openrouter = server.origin();
  ThreadPoolExecutor one_worker(1);
  Dispatcher d(one_worker);
  add_llm_commands(d, std::make_shared<LlmContext>(ctx));
  d.set_body("targets_detect", [](const Args&) -> Reply { return Json("done"); });

  Later has, set, completed;
  d.call("secret_has", {{"name", "openai"}}, has.fn());
  EXPECT_FALSE(has.answered()) << "secret_has held its caller until the keyring answered";
  d.call("secret_set", {{"name", "gemini"}, {"value", "sk-new"}}, set.fn());
  EXPECT_FALSE(set.answered()) << "secret_set held its caller until the keyring answered";
  const Json req = {{"provider", "openai"}, {"model", "m"}, {"system", "S"}, {"prompt", "P"}};
  d.call("ai_complete", {{"req", req}}, completed.fn());
  Later file;
  d.call("targets_detect", Json::object(), file.fn());
  EXPECT_EQ(file.sentence(), "(succeeded)") << "the worker waited for the keyring";
  EXPECT_FALSE(has.answered() || set.answered() || completed.answered());

  EXPECT_EQ(has.sentence(), "Zelto could not check for a saved key: the keyring did not answer within 60 seconds.");
  EXPECT_EQ(set.sentence(),
            "Could not save to the keyring: the keyring did not answer within 60 seconds. If it is locked, unlock "
            "it and save the key again.");
  EXPECT_EQ(completed.sentence(),
            "Zelto could not read the API key for OpenAI: the keyring did not answer within 60 seconds. If the "
            "keyring is locked, unlock it and try again.");
  EXPECT_TRUE(server.requests().empty()) << "a request went out without its key";
}

// The threads that hold a keyring call now: they bear its name, and give
// the name up before the call stops counting as under way.
std::size_t keyring_threads_now() {
  std::size_t n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    if (std::getline(comm, name) && name == kKeyringThreadName) ++n;
  }
  return n;
}

// A call given up at its limit while the keyring waits for a password goes
// on inside libsecret (a prompt does not always end on a cancel), holding its
// thread. Such calls count against kKeyringCallsAtOnce until they return, so
// however often the page asks, the threads the keyring holds stay bounded.
// On a keyring of its own (ctest llm_keyring_threads).
class LlmLockedKeyringThreads : public LlmLockedKeyring {};

TEST_F(LlmLockedKeyringThreads, CallsGivenUpHoldNoMoreThreadsThanTheLimit) {
  LlmContext ctx;
  ctx.keys = secret_service_store(std::chrono::seconds(1));
  // GLib starts its own threads (D-Bus, its main context, a pool) on the
  // first call, from a keyring thread whose name they bear until they take
  // their own. One call before the keyring is locked starts them, and once no
  // thread bears the name, none of them is mistaken for the keyring's.
  ASSERT_TRUE(ctx.keys->read("com.zelto.app", "openai").has_value());
  ASSERT_TRUE(eventually([] { return keyring_threads_now() == 0; }));
  lock_keyring();
  ThreadPoolExecutor one_worker(1);
  Dispatcher d(one_worker);
  add_llm_commands(d, std::make_shared<LlmContext>(ctx));

  // Three rounds of saves, each answered before the next comes.
  std::size_t peak = 0, timed_out = 0;
  for (int round = 0; round < 3; ++round) {
    std::vector<Later> saves(20);
    for (auto& save : saves) d.call("secret_set", {{"name", "openai"}, {"value", "sk-locked"}}, save.fn());
    peak = std::max(peak, keyring_threads_now());
    for (auto& save : saves) {
      const std::string sentence = save.sentence();
      // Given up, refused as busy, or (the test keyring after a dismissed
      // prompt) refused by the keyring: never saved, always answered.
      if (sentence.find("the keyring did not answer within 1 second") != std::string::npos) ++timed_out;
      EXPECT_TRUE(sentence.starts_with("Could not save to the keyring: ") || sentence == kKeyringBusy) << sentence;
      peak = std::max(peak, keyring_threads_now());
    }
  }
  EXPECT_GE(timed_out, 1u);
  // Every call is answered: what is still under way are the calls given up
  // whose thread libsecret still holds, each on a thread that bears the name.
  // A call's thread takes its ending name just before the call leaves the
  // count, so for that moment a call is counted whose thread no longer bears
  // the name: the check waits until the count has caught up with the names.
  std::size_t threads = 0, under_way = 0;
  EXPECT_TRUE(eventually([&] {
    threads = keyring_threads_now();
    under_way = keyring_calls_under_way();
    return threads >= under_way;
  })) << under_way << " calls under way, " << threads << " threads bear the keyring's name: "
      << "a call under way on a thread that does not bear it";
  EXPECT_LE(under_way, kKeyringCallsAtOnce);
  // At any time, at most the calls under way, each with the thread that
  // waits for it.
  EXPECT_LE(peak, 2 * kKeyringCallsAtOnce);
}

// ---- zelto-host as a subprocess ----

struct HostRun {
  int code = -1;
  std::string out, err;
};

HostRun zelto_host(const std::vector<std::string>& args, const std::vector<std::string>& extra_env = {}) {
  const char* host = std::getenv("ZELTO_HOST");
  if (!host) {
    ADD_FAILURE() << "ZELTO_HOST is not set";
    return {};
  }
  std::vector<std::string> argv_s = {host};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_s;
  for (char** e = environ; *e; ++e) env_s.emplace_back(*e);
  env_s.insert(env_s.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, host, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  HostRun run;
  if (spawned != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    ADD_FAILURE() << "cannot start zelto-host";
    return run;
  }
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open_count = 2;
  char buf[4096];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST_F(LlmKeyring, ZeltoHostKeyCommands) {
  struct Step {
    std::string command, args;
    int code;
    std::string out, err;
  };
  const std::vector<Step> steps = {
      {"secret_set", R"({"name":"anthropic","value":"sk-host-test\n"})", 0, "null\n", ""},
      {"secret_has", R"({"name":"anthropic"})", 0, "true\n", ""},
      {"secret_delete", R"({"name":"anthropic"})", 0, "null\n", ""},
      {"secret_has", R"({"name":"anthropic"})", 0, "false\n", ""},
      {"secret_delete", R"({"name":"anthropic"})", 0, "null\n", ""},
      {"secret_set", R"({"name":"ollama","value":"k"})", 1, "", "Unknown key \"ollama\"\n"},
      {"secret_has", R"({"name":"Gemini"})", 1, "", "Unknown key \"Gemini\"\n"},
      {"secret_set", R"({"name":"gemini","value":"  \t "})", 1, "", "The key is empty.\n"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.command + " " + s.args);
    const HostRun r = zelto_host({"call", s.command, s.args});
    EXPECT_EQ(r.code, s.code);
    EXPECT_EQ(r.out, s.out);
    EXPECT_EQ(r.err, s.err);
  }
}

FakeAnswer by_family(const Recorded& r) {
  const std::string p = r.path();
  if (p == "/v1/unauthorized/chat/completions") return {401, R"({"error":{"message":"bad key"}})"};
  if (p == "/v1/busy/chat/completions") return {429, R"({"error":{"message":"quota"}})"};
  if (p == "/v1/messages") return {200, R"({"content":[{"type":"text","text":"from anthropic"}]})"};
  if (p.ends_with(":generateContent")) {
    return {200, R"({"candidates":[{"content":{"parts":[{"text":"from gemini"}]}}]})"};
  }
  if (p == "/v1/chat/completions" || p == "/api/v1/chat/completions") {
    return {200, R"({"choices":[{"message":{"content":"from )" + r.header("x-title").value_or("openai") + "\"}}]}"};
  }
  if (p == "/v1beta/models") return {200, R"({"models":[{"name":"models/gemini-z"},{"name":"models/gemini-a"}]})"};
  return {404, ""};
}

TEST_F(LlmKeyring, ZeltoHostCompletesWithEveryProvider) {
  FakeProvider server;
  server.answer(by_family);
  const std::string origin_env = std::string("ZELTO_AI_TEST_ORIGIN=") + server.origin();
  for (const std::string name : {"anthropic", "gemini", "openai", "openrouter"}) {
    const HostRun set = zelto_host({"call", "secret_set", R"({"name":")" + name + R"(","value":"host-key-)" + name + "\"}"});
    ASSERT_EQ(set.code, 0) << set.err;
  }
  const std::string local = server.origin() + "/v1";
  struct Case {
    std::string provider, model, base;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"anthropic", "claude-x", "", R"({"text":"from anthropic","model":"claude-x"})"},
      {"gemini", "models/gemini-x", "", R"({"text":"from gemini","model":"models/gemini-x"})"},
      {"openai", "gpt-x", "", R"({"text":"from openai","model":"gpt-x"})"},
      {"openrouter", "or/x", "", R"({"text":"from Zelto","model":"or/x"})"},
      {"ollama", "llama", local, R"({"text":"from openai","model":"llama"})"},
      {"custom", "local", local, R"({"text":"from openai","model":"local"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.provider);
    Json req = {{"provider", c.provider}, {"model", c.model}, {"system", "S"}, {"prompt", "P"}};
    if (!c.base.empty()) req["base_url"] = c.base;
    const HostRun r = zelto_host({"call", "ai_complete", Json{{"req", req}}.dump()}, {origin_env});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, c.out + "\n");
  }
  const auto sent = server.requests();
  ASSERT_EQ(sent.size(), cases.size());
  EXPECT_TRUE(sent[0].header("x-api-key") == "host-key-anthropic") << "the keyring's key was not sent";
  EXPECT_TRUE(sent[1].header("x-goog-api-key") == "host-key-gemini") << "the keyring's key was not sent";
  EXPECT_TRUE(sent[2].header("authorization") == "Bearer host-key-openai") << "the keyring's key was not sent";
  EXPECT_FALSE(sent[4].header("authorization"));

  const HostRun models = zelto_host({"call", "ai_models", R"({"provider":"gemini"})"}, {origin_env});
  EXPECT_EQ(models.code, 0) << models.err;
  EXPECT_EQ(models.out, "[\"gemini-a\",\"gemini-z\"]\n");
}

TEST_F(LlmKeyring, ZeltoHostReportsTransportFailures) {
  FakeProvider server;
  server.answer(by_family);
  struct Case {
    std::string label, provider, base;
    std::string err_prefix;
  };
  const std::string closed = "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/v1";
  const std::vector<Case> cases = {
      {"key rejected", "custom", server.origin() + "/v1/unauthorized",
       "The key was rejected (401 Unauthorized). bad key\n"},
      {"rate limited", "ollama", server.origin() + "/v1/busy",
       "Rate limited or out of credit (429 Too Many Requests). quota\n"},
      {"not found", "custom", server.origin() + "/nowhere", "Model or address not found (404 Not Found). \n"},
      {"nothing listening", "custom", closed, "Could not reach the AI service: "},
      {"no key", "openai", "", "No API key saved for OpenAI. Add one in Settings → Polish with your own AI.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Json req = {{"provider", c.provider}, {"model", "m"}, {"system", "S"}, {"prompt", "P"}};
    if (!c.base.empty()) req["base_url"] = c.base;
    const HostRun r = zelto_host({"call", "ai_complete", Json{{"req", req}}.dump()},
                             {"ZELTO_AI_TEST_ORIGIN=" + server.origin()});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with(c.err_prefix)) << r.err;
  }
}

}  // namespace
}  // namespace zelto
