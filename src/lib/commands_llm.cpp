#include "lib/commands_llm.hpp"

#include <array>

#include "lib/commands.hpp"
#include "llm/keys.hpp"
#include "util/failure.hpp"

namespace zelto {

namespace {

// Reads `req` as an AiReq: an object with the keys below, or a list of the
// six values in the same order. Unlisted keys are ignored; a key given twice
// fails the read, whichever it is.
AiReq read_ai_req(const Args& a) {
  const Json* v = member(a.raw(), "req");
  if (!v) a.object("req");  // reports the missing argument
  static constexpr std::string_view kKeys[] = {"provider", "model",  "base_url",
                                               "system",   "prompt", "max_tokens"};
  std::array<const Json*, 6> field{};
  if (v->is_object()) {
    a.refuse_repeated_fields("req");
    for (size_t i = 0; i < field.size(); ++i) field[i] = member(*v, kKeys[i]);
  } else if (v->is_array()) {
    if (v->size() != field.size()) {
      a.fail_arg("req", "invalid length " + std::to_string(v->size()) +
                            ", expected struct AiReq with 6 elements");
    }
    for (size_t i = 0; i < field.size(); ++i) field[i] = &(*v)[i];
  } else {
    a.fail_arg("req", "invalid type: " + describe_json(*v) + ", expected struct AiReq");
  }
  const auto text = [&](size_t i) { return a.field_text("req", field[i], kKeys[i]); };
  const auto opt_text = [&](size_t i) -> std::optional<std::string> {
    if (!field[i] || field[i]->is_null()) return std::nullopt;
    return text(i);
  };
  AiReq req;
  req.provider = text(0);
  req.model = text(1);
  req.base_url = opt_text(2);
  req.system = text(3);
  req.prompt = text(4);
  if (const Json* m = field[5]; m && !m->is_null()) req.max_tokens = a.u32_value("req", *m);
  return req;
}

// Replies to the call with what `work` gives, run on a keyring thread; what
// it throws is returned as a failure.
void answer_from_keyring(ReplyFn reply, std::function<Reply()> work) {
  const bool started = run_keyring_call([reply, work = std::move(work)]() -> KeyringHandOver {
    Answer answer;
    run_or_fail(
        [&] {
          Reply r = work();
          answer = r ? Answer(std::move(*r)) : Answer(tl::make_unexpected(std::move(r.error())));
        },
        [&](std::string sentence) { answer = fail(std::move(sentence)); });
    return [reply, answer = std::move(answer)]() mutable { reply(std::move(answer)); };
  });
  if (!started) reply(fail(std::string(kKeyringBusy)));
}

}  // namespace

void add_llm_commands(Dispatcher& d, std::shared_ptr<const LlmContext> ctx) {
  // The AI calls read their arguments and start the request on the worker
  // that runs them, then give the worker back: the answer comes from the
  // transfer thread when the network is done.
  d.set_async_body("ai_complete", [ctx](const Args& a, ReplyFn reply) {
    const AiReq req = read_ai_req(a);
    llm_complete_async(*ctx, req, [reply](tl::expected<CompletionReply, std::string> r) {
      reply(r ? Reply(completion_json(*r)) : fail(r.error()));
    });
  });
  d.set_async_body("ai_models", [ctx](const Args& a, ReplyFn reply) {
    const std::string provider = a.text("provider");
    const auto base_url = a.opt_text("baseUrl");
    llm_models_async(*ctx, provider, base_url, [reply](tl::expected<std::vector<std::string>, std::string> ids) {
      reply(ids ? Reply(Json(std::move(*ids))) : fail(ids.error()));
    });
  });
  d.set_async_body("ai_test", [ctx](const Args& a, ReplyFn reply) {
    const std::string provider = a.text("provider");
    const std::string model = a.text("model");
    const auto base_url = a.opt_text("baseUrl");
    llm_test_async(*ctx, provider, model, base_url, [reply](tl::expected<std::string, std::string> answer) {
      reply(answer ? Reply(Json(*answer)) : fail(answer.error()));
    });
  });
  // The key commands are taken on the main loop, but the keyring is asked
  // on a thread of its own (run_keyring_call): a keyring that waits for its
  // password never freezes the panel, and the call is replied to when the
  // keyring returns or its time limit ends.
  // What is refused without the keyring (an empty key, an unknown name) is
  // answered at once.
  d.set_async_body("secret_set", [ctx](const Args& a, ReplyFn reply) {
    std::string name = a.text("name");
    std::string value = a.text("value");
    if (auto refused = secret_set_refusal(name, value)) return reply(fail(std::move(*refused)));
    answer_from_keyring(std::move(reply), [keys = ctx->keys, name = std::move(name), value = std::move(value)] {
      auto done = secret_set(*keys, name, value);
      return done ? Reply(Json(nullptr)) : fail(done.error());
    });
  });
  d.set_async_body("secret_has", [ctx](const Args& a, ReplyFn reply) {
    std::string name = a.text("name");
    if (auto entry = credential_entry(name); !entry) return reply(fail(entry.error()));
    answer_from_keyring(std::move(reply), [keys = ctx->keys, name = std::move(name)] {
      auto has = secret_has(*keys, name);
      return has ? Reply(Json(*has)) : fail(has.error());
    });
  });
  d.set_async_body("secret_delete", [ctx](const Args& a, ReplyFn reply) {
    std::string name = a.text("name");
    if (auto entry = credential_entry(name); !entry) return reply(fail(entry.error()));
    answer_from_keyring(std::move(reply), [keys = ctx->keys, name = std::move(name)] {
      auto done = secret_delete(*keys, name);
      return done ? Reply(Json(nullptr)) : fail(done.error());
    });
  });
}

void add_llm_commands(Dispatcher& d, const Platform& platform, const ProviderHosts& hosts) {
  auto keys = platform.keys ? platform.keys : unavailable_credential_store();
  add_llm_commands(d, std::make_shared<const LlmContext>(LlmContext{std::move(keys), hosts, HttpLimits{}}));
}

}  // namespace zelto
