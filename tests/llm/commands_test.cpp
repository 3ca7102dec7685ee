// The AI and key commands through the dispatcher: argument reading (the
// request record, camelCase addresses) and replies, with a fake keyring and a
// fake provider.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "lib/commands.hpp"
#include "lib/commands_llm.hpp"
#include "llm/keys.hpp"
#include "llm/llm_fixture.hpp"
#include "support/test_services.hpp"
#include "support/eventually.hpp"

namespace zelto {
namespace {

using test::eventually;
using test::Recorded;

// One call's answer, which the AI commands give later, from the transfer
// thread.
class Answer {
 public:
  ReplyFn fn() {
    return [state = state_](zelto::Answer r) {
      std::lock_guard<std::mutex> lock(state->mu);
      state->replies.push_back(parsed_reply(r));
      state->cv.notify_all();
    };
  }
  // The answer, once it came (at most a minute); fails the test otherwise.
  Reply wait() {
    std::unique_lock<std::mutex> lock(state_->mu);
    if (!state_->cv.wait_for(lock, std::chrono::minutes(1), [&] { return !state_->replies.empty(); })) {
      ADD_FAILURE() << "the call was not answered";
      return fail("unanswered");
    }
    EXPECT_EQ(state_->replies.size(), 1u);
    return state_->replies.front();
  }
  bool answered() const {
    std::lock_guard<std::mutex> lock(state_->mu);
    return !state_->replies.empty();
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<Reply> replies;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

Reply call_on(Dispatcher& d, const std::string& name, Json args) {
  Answer answer;
  d.call(name, std::move(args), answer.fn());
  return answer.wait();
}

class LlmCommands : public test::LlmProvider {
 protected:
  LlmCommands() : dispatcher(workers) {
    add_llm_commands(dispatcher, std::make_shared<LlmContext>(ctx));
  }
  Reply call(const std::string& name, Json args) { return call_on(dispatcher, name, std::move(args)); }
  // The arguments as a JSON text, parsed as zelto-host parses it.
  Reply call_text(const std::string& name, const std::string& args_text) {
    Answer answer;
    dispatcher.call(name, parse_json(args_text).value(), answer.fn(), ArgsText::copy_of(args_text));
    return answer.wait();
  }
  // The arguments inside the page's message, as the shell parses it.
  Reply call_message(const std::string& name, const std::string& args_text) {
    const std::string message = R"({"kind":"invoke","cmd":")" + name + R"(","args":)" + args_text + "}";
    const Json parsed = parse_json(message).value();
    Answer answer;
    dispatcher.call(name, parsed["args"], answer.fn(), ArgsText::copy_of(message, "/args"));
    return answer.wait();
  }
  InlineExecutor workers;
  Dispatcher dispatcher;
};

TEST_F(LlmCommands, AiCompleteRefusesAKeyGivenTwice) {
  server.answer(200, R"({"choices":[{"message":{"content":"done"}}]})");
  const std::string base = server.origin() + "/v1";
  const std::string prefix = "invalid args `req` for command `ai_complete`: ";
  struct Case {
    std::string args;
    std::string reply_or_error;
  };
  const std::string req = R"("provider":"custom","base_url":")" + base + R"(","system":"s","prompt":"p")";
  const Case cases[] = {
      {R"({"req":{)" + req + R"(,"model":"a","model":"b"}})", prefix + "duplicate field `model`"},
      {R"({"req":{)" + req + R"(,"model":"a","unlisted":1,"unlisted":2}})", prefix + "duplicate field `unlisted`"},
      {R"({"req":{)" + req + R"(,"model":"a","a~/b":1,"a~/b":2}})", prefix + "duplicate field `a~/b`"},
      // Repeats deeper inside or outside the record are not its keys.
      {R"({"req":{)" + req + R"(,"model":"m","x":{"k":1,"k":2}},"other":1,"other":2})",
       R"({"text":"done","model":"m"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    Reply r = call_text("ai_complete", c.args);
    EXPECT_EQ(r ? r->dump() : r.error(), c.reply_or_error);
    r = call_message("ai_complete", c.args);
    EXPECT_EQ(r ? r->dump() : r.error(), c.reply_or_error) << "in the page's message";
  }
  EXPECT_EQ(server.requests().size(), 2u) << "a refused request is never sent";
}

TEST_F(LlmCommands, AiCompleteReadsTheRequestRecord) {
  server.answer(200, R"({"choices":[{"message":{"content":"done"}}]})");
  const std::string base = server.origin() + "/v1";
  struct Case {
    std::string label;
    Json args;
    std::string reply_or_error;
  };
  const std::string prefix = "invalid args `req` for command `ai_complete`: ";
  const std::vector<Case> cases = {
      {"object", {{"req", {{"provider", "custom"}, {"model", "m"}, {"base_url", base}, {"system", "s"},
                           {"prompt", "p"}, {"max_tokens", 100}, {"unlisted", true}}}},
       R"({"text":"done","model":"m"})"},
      {"null optionals", {{"req", {{"provider", "ollama"}, {"model", "m"}, {"base_url", base}, {"system", "s"},
                                   {"prompt", "p"}, {"max_tokens", nullptr}}}},
       R"({"text":"done","model":"m"})"},
      {"list of six", {{"req", Json::array({"custom", "m2", base, "s", "p", nullptr})}},
       R"({"text":"done","model":"m2"})"},
      {"no req", Json::object(),
       "invalid args `req` for command `ai_complete`: command ai_complete missing required key req"},
      {"missing field", {{"req", {{"provider", "custom"}, {"system", "s"}, {"prompt", "p"}}}},
       prefix + "missing field `model`"},
      {"negative limit", {{"req", {{"provider", "custom"}, {"model", "m"}, {"system", "s"}, {"prompt", "p"}, {"max_tokens", -1}}}},
       prefix + "invalid value: integer `-1`, expected u32"},
      {"limit beyond 32 bits", {{"req", {{"provider", "custom"}, {"model", "m"}, {"system", "s"}, {"prompt", "p"}, {"max_tokens", 4294967296}}}},
       prefix + "invalid value: integer `4294967296`, expected u32"},
      {"fractional limit", {{"req", {{"provider", "custom"}, {"model", "m"}, {"system", "s"}, {"prompt", "p"}, {"max_tokens", 1.5}}}},
       prefix + "invalid type: floating point `1.5`, expected u32"},
      {"address of another type", {{"req", {{"provider", "custom"}, {"model", "m"}, {"base_url", 5}, {"system", "s"}, {"prompt", "p"}}}},
       prefix + "invalid type: integer `5`, expected a string"},
      {"short list", {{"req", Json::array({"custom", "m"})}},
       prefix + "invalid length 2, expected struct AiReq with 6 elements"},
      {"not a record", {{"req", "custom"}}, prefix + "invalid type: string \"custom\", expected struct AiReq"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Reply r = call("ai_complete", c.args);
    EXPECT_EQ(r ? r->dump() : r.error(), c.reply_or_error);
  }
  const auto sent = server.requests();
  ASSERT_EQ(sent.size(), 3u) << "only the well-formed requests were sent";
  EXPECT_NE(sent[0].body.find(R"("max_tokens":256)"), std::string::npos);
}

TEST_F(LlmCommands, ModelsAndTestTakeTheAddressAsBaseUrl) {
  server.answer([](const Recorded& r) -> test::FakeAnswer {
    if (r.path() == "/v1/models") return {200, R"({"data":[{"id":"z"},{"id":"y"}]})"};
    return {200, R"({"choices":[{"message":{"content":" ready "}}]})"};
  });
  const std::string base = server.origin() + "/v1";
  Reply models = call("ai_models", {{"provider", "custom"}, {"baseUrl", base}, {"base_url", "http://wrong.invalid"}});
  ASSERT_TRUE(models.has_value()) << models.error();
  EXPECT_EQ(*models, Json::array({"y", "z"}));
  Reply tested = call("ai_test", {{"provider", "ollama"}, {"model", "llama"}, {"baseUrl", base}});
  ASSERT_TRUE(tested.has_value()) << tested.error();
  EXPECT_EQ(*tested, Json("ready"));
  EXPECT_EQ(call("ai_models", {{"provider", "none"}}).error(), "Unknown provider none.");
  EXPECT_EQ(call("ai_test", {{"provider", "custom"}, {"baseUrl", base}}).error(),
            "invalid args `model` for command `ai_test`: command ai_test missing required key model");
}

// Connection tests against a provider that holds every request until the
// test lets go: each call waits on the network (or for its turn on it)
// without holding the one shared worker, so as many requests as may be on
// the network at once are in together, and a file command runs on that
// worker while they wait.
TEST_F(LlmCommands, SlowCallsHoldNoWorkerWhileTheyWait) {
  constexpr int kAtOnce = static_cast<int>(kTransfersAtOnce);
  constexpr int kCalls = kAtOnce + 1;
  std::mutex mu;
  std::condition_variable cv;
  int arrived = 0;
  int most_at_once = 0;
  bool release = false;
  server.answer([&](const Recorded&) -> test::FakeAnswer {
    std::unique_lock<std::mutex> lock(mu);
    most_at_once = std::max(most_at_once, ++arrived);
    cv.notify_all();
    // A provider that answers slowly; a call stuck behind another ends the
    // hold after a while, so that the test fails rather than hangs. The
    // while is long: five connections may take seconds to arrive on a
    // loaded machine, and no call may be answered before all have.
    cv.wait_for(lock, std::chrono::seconds(90), [&] { return release; });
    return {200, R"({"choices":[{"message":{"content":"ready"}}]})"};
  });

  ThreadPoolExecutor one_worker(1);
  Dispatcher d(one_worker);
  add_llm_commands(d, std::make_shared<LlmContext>(ctx));
  // A file command sharing that worker.
  d.set_body("targets_detect", [](const Args&) -> Reply { return Json("done"); });

  std::vector<Answer> answers(kCalls);
  const std::string base = server.origin() + "/v1";
  for (auto& a : answers) d.call("ai_test", {{"provider", "ollama"}, {"model", "m"}, {"baseUrl", base}}, a.fn());
  {
    std::unique_lock<std::mutex> lock(mu);
    cv.wait_for(lock, std::chrono::minutes(2), [&] { return arrived == kAtOnce; });
    EXPECT_EQ(most_at_once, kAtOnce) << "the calls waited for each other";
  }
  Answer file;
  d.call("targets_detect", Json::object(), file.fn());
  EXPECT_EQ(file.wait(), Reply(Json("done")));
  for (const auto& a : answers) EXPECT_FALSE(a.answered()) << "the file command waited for an AI call";
  {
    std::lock_guard<std::mutex> lock(mu);
    release = true;
  }
  cv.notify_all();
  for (auto& a : answers) EXPECT_EQ(a.wait(), Reply(Json("ready")));
}

TEST_F(LlmCommands, KeyCommands) {
  EXPECT_EQ(call("secret_set", {{"name", "openai"}, {"value", " sk-x\n"}}), Reply(Json(nullptr)));
  EXPECT_EQ(keys->get("openai"), "sk-x");
  EXPECT_EQ(call("secret_has", {{"name", "openai"}}), Reply(Json(true)));
  EXPECT_EQ(call("secret_delete", {{"name", "openai"}}), Reply(Json(nullptr)));
  EXPECT_EQ(call("secret_has", {{"name", "openai"}}), Reply(Json(false)));
  EXPECT_EQ(call("secret_set", {{"name", "ollama"}, {"value", "  "}}).error(), "The key is empty.");
  EXPECT_EQ(call("secret_has", {{"name", "ollama"}}).error(), "Unknown key \"ollama\"");
  EXPECT_EQ(call("secret_set", {{"name", "openai"}}).error(),
            "invalid args `value` for command `secret_set`: command secret_set missing required key value");
}

// A keyring that does not answer (locked, its prompt unanswered) holds
// neither the main loop, where the key commands are taken, nor the one
// worker, where the AI calls start: every call returns at once and is
// answered when the keyring answers.
TEST_F(LlmCommands, KeyringCallsHoldNeitherTheMainLoopNorAWorker) {
  ASSERT_TRUE(eventually([] { return keyring_calls_under_way() == 0; }));
  keys->put("openai", test::kOpenAiKey);
  keys->put("openrouter", "old");
  server.answer(200, R"({"choices":[{"message":{"content":"polished"}}]})");
  ThreadPoolExecutor one_worker(1);
  Dispatcher d(one_worker);
  add_llm_commands(d, std::make_shared<LlmContext>(ctx));
  d.set_body("targets_detect", [](const Args&) -> Reply { return Json("done"); });

  keys->hold();
  Answer has, set, removed, completed;
  d.call("secret_has", {{"name", "openai"}}, has.fn());
  d.call("secret_set", {{"name", "gemini"}, {"value", "new"}}, set.fn());
  d.call("secret_delete", {{"name", "openrouter"}}, removed.fn());
  Json req = {{"provider", "openai"}, {"model", "m"}, {"system", "S"}, {"prompt", "P"}};
  d.call("ai_complete", {{"req", req}}, completed.fn());
  Answer file;
  d.call("targets_detect", Json::object(), file.fn());
  EXPECT_EQ(file.wait(), Reply(Json("done"))) << "the worker waited for the keyring";
  ASSERT_TRUE(eventually([&] { return keys->waiting() == 4; })) << "not every call reached the keyring";
  for (const Answer* a : {&has, &set, &removed, &completed}) {
    EXPECT_FALSE(a->answered()) << "answered before the keyring did";
  }
  keys->let_go();
  EXPECT_EQ(has.wait(), Reply(Json(true)));
  EXPECT_EQ(set.wait(), Reply(Json(nullptr)));
  EXPECT_EQ(removed.wait(), Reply(Json(nullptr)));
  EXPECT_EQ(keys->get("gemini"), "new");
  EXPECT_EQ(keys->get("openrouter"), std::nullopt);
  const Reply polished = completed.wait();
  ASSERT_TRUE(polished.has_value()) << polished.error();
  EXPECT_EQ(polished->at("text"), "polished");
}

// Calls to a keyring that has not answered pile up to a bound; past it a
// call is answered at once and starts no thread.
TEST_F(LlmCommands, KeyringCallsUnderWayAreBounded) {
  ASSERT_TRUE(eventually([] { return keyring_calls_under_way() == 0; }));
  keys->hold();
  std::vector<Answer> held(kKeyringCallsAtOnce);
  for (auto& a : held) dispatcher.call("secret_has", {{"name", "openai"}}, a.fn());
  ASSERT_TRUE(eventually([&] { return keys->waiting() == static_cast<int>(kKeyringCallsAtOnce); }));
  EXPECT_EQ(call("secret_has", {{"name", "openai"}}).error(), kKeyringBusy);
  Json req = {{"provider", "anthropic"}, {"model", "m"}, {"system", "S"}, {"prompt", "P"}};
  EXPECT_EQ(call("ai_complete", {{"req", req}}).error(), kKeyringBusy);
  EXPECT_EQ(keys->waiting(), static_cast<int>(kKeyringCallsAtOnce));
  keys->let_go();
  for (auto& a : held) EXPECT_EQ(a.wait(), Reply(Json(false)));
  EXPECT_TRUE(eventually([] { return keyring_calls_under_way() == 0; }));
}

// A caller that has heard back from the keyring no longer finds its own call
// under way, whichever way it asked: the count is exact when the answer comes.
TEST_F(LlmCommands, AnAnsweredKeyringCallNoLongerCountsAsUnderWay) {
  ASSERT_TRUE(eventually([] { return keyring_calls_under_way() == 0; }));
  keys->put("openai", test::kOpenAiKey);
  struct Ask {
    std::string label;
    std::function<void(std::function<void()> heard_back)> ask;
  };
  const std::vector<Ask> asks = {
      {"a key command",
       [&](std::function<void()> heard_back) {
         dispatcher.call("secret_has", {{"name", "openai"}}, [heard_back](zelto::Answer) { heard_back(); });
       }},
      {"the key an AI call reads",
       [&](std::function<void()> heard_back) {
         llm_api_key_async(keys, "openai", [heard_back](auto) { heard_back(); });
       }},
  };
  for (const auto& a : asks) {
    SCOPED_TRACE(a.label);
    // Shared with the answer, which may come after this test has given up
    // waiting for it.
    struct Heard {
      std::mutex mu;
      std::condition_variable cv;
      std::optional<std::size_t> under_way;
    };
    const auto heard = std::make_shared<Heard>();
    a.ask([heard] {
      std::lock_guard<std::mutex> lock(heard->mu);
      heard->under_way = keyring_calls_under_way();
      heard->cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(heard->mu);
    ASSERT_TRUE(heard->cv.wait_for(lock, std::chrono::minutes(1), [&] { return heard->under_way.has_value(); }));
    EXPECT_EQ(*heard->under_way, 0u) << "the call was still counted when its caller heard back";
  }
}

// A call given up on at its time limit whose thread the keyring still holds
// counts against the bound until it returns: given-up calls cannot pile up
// threads past it.
TEST_F(LlmCommands, CallsLeftRunningCountAgainstTheBound) {
  ASSERT_TRUE(eventually([] { return keyring_calls_under_way() == 0; }));
  for (std::size_t i = 0; i < kKeyringCallsAtOnce; ++i) count_call_left_running(true);
  EXPECT_EQ(keyring_calls_under_way(), kKeyringCallsAtOnce);
  const Reply refused = call("secret_has", {{"name", "openai"}});
  ASSERT_FALSE(refused.has_value()) << "a thread more for a keyring that holds 16";
  EXPECT_EQ(refused.error(), kKeyringBusy);
  EXPECT_EQ(keys->reads(), 0);
  count_call_left_running(false);  // one of them returned at last
  EXPECT_EQ(call("secret_has", {{"name", "openai"}}), Reply(Json(false)));
  for (std::size_t i = 1; i < kKeyringCallsAtOnce; ++i) count_call_left_running(false);
  EXPECT_TRUE(eventually([] { return keyring_calls_under_way() == 0; }));
}

// The test origin is zelto-host's: the commands as the panel program builds
// them (its keyring, no hosts given) send a hosted provider's key to the real
// host even when the variable names another origin. A proxy on a closed
// loopback port makes that real request fail at once, without the network.
TEST_F(LlmCommands, TheTestOriginIsReadOnlyWhereItIsGiven) {
  store_all_keys();
  server.answer(200, R"({"content":[{"type":"text","text":"hi"}]})");
  ::setenv(kTestOriginVariable, server.origin().c_str(), 1);
  for (const char* proxy : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
    ::setenv(proxy, "http://127.0.0.1:9", 1);
  // The loopback server itself is reached directly.
  for (const char* direct : {"no_proxy", "NO_PROXY"}) ::setenv(direct, "127.0.0.1", 1);

  InlineExecutor ex;
  Dispatcher panel(ex);
  Platform with_keys = portable_platform();
  with_keys.keys = keys;
  testing::TestServices panel_services(with_keys);
  add_portable_commands(panel, panel_services.services);
  EXPECT_FALSE(call_on(panel, "ai_test", {{"provider", "anthropic"}, {"model", "m"}}));
  EXPECT_TRUE(server.requests().empty()) << "the key went to the test origin";

  // zelto-host gives the hosts from the environment: then the test server
  // answers.
  Dispatcher host(ex);
  testing::TestServices host_services(with_keys);
  host_services.services.hosts = hosts_from_environment();
  add_portable_commands(host, host_services.services);
  const Reply out = call_on(host, "ai_test", {{"provider", "anthropic"}, {"model", "m"}});
  EXPECT_TRUE(out) << out.error();
  EXPECT_EQ(server.requests().size(), 1u);

  ::unsetenv(kTestOriginVariable);
  for (const char* proxy : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
    ::unsetenv(proxy);
}

}  // namespace
}  // namespace zelto
