#include "lib/answer.hpp"

#include <string_view>

namespace zelto {

void ReplyValue::write(std::string& out) const {
  if (written_) {
    out += *written_;
  } else {
    append_json(out, json_);
  }
}

Json ReplyValue::json() const {
  if (!written_) return json_;
  // Our own serialisation, parsed back without the depth bound that guards input.
  return Json::parse(*written_, nullptr, false);
}

Reply parsed_reply(const Answer& answer) {
  if (!answer) return fail(answer.error());
  return answer->json();
}

std::string answer_envelope(const Answer& answer) {
  if (!answer) {
    Json out = Json::object();
    out["ok"] = false;
    out["error"] = answer.error();
    std::string text;
    append_json(text, out);
    return text;
  }
  // {"ok":true,"value":V}, with V as it is serialised: a serialised value is
  // not parsed or serialised again.
  constexpr std::string_view kOpen = "{\"ok\":true,\"value\":";
  std::string text;
  text.reserve(kOpen.size() + (answer->written() ? answer->written()->size() : 0) + 1);
  text += kOpen;
  answer->write(text);
  text += '}';
  return text;
}

std::string answer_text(const ReplyValue& value) {
  std::string text;
  value.write(text);
  return text;
}

}  // namespace zelto
