// What a command's body gives back: a JSON value or a value already
// serialised as text, or the user's failure sentence; and the envelope the
// page's command channel carries it in.
#pragma once

#include <tl/expected.hpp>

#include <memory>
#include <string>

#include "util/json.hpp"

namespace zelto {

// A command's reply: a JSON value, or the plain sentence shown to the user.
// Most bodies return this.
using Reply = tl::expected<Json, std::string>;

inline Reply fail(std::string sentence) { return tl::make_unexpected(std::move(sentence)); }

// The value a command returns: JSON, or JSON already serialised as text. A
// session's detail is kept serialised between loads, so that returning it
// again serialises nothing and returning it after an append serialises only
// the new events; such a value travels to the page as it is.
class ReplyValue {
 public:
  ReplyValue() = default;  // JSON null
  ReplyValue(Json value) : json_(std::move(value)) {}  // NOLINT: every JSON reply converts
  explicit ReplyValue(std::shared_ptr<const std::string> written) : written_(std::move(written)) {}

  // The serialised text, or null when the value is JSON.
  const std::shared_ptr<const std::string>& written() const { return written_; }
  // Appends the value as compact JSON text, as append_json writes it.
  void write(std::string& out) const;
  // The value as JSON, a serialised text parsed back: for tests and tools
  // that look into a reply, never on the way to the page. A session's
  // detail can be tens of megabytes, so this is never done implicitly.
  Json json() const;

 private:
  Json json_;
  std::shared_ptr<const std::string> written_;
};

// What travels from a body to the caller: the value, or the sentence.
using Answer = tl::expected<ReplyValue, std::string>;

// The answer as a Reply, a serialised value parsed back (ReplyValue::json):
// for tests and tools that look into it.
Reply parsed_reply(const Answer& answer);

// The text the page's command channel carries: {"ok":true,"value":…} or
// {"ok":false,"error":"…"}, serialised as append_json writes the same object.
std::string answer_envelope(const Answer& answer);
// The answer's value alone as JSON text (what zelto-host prints).
std::string answer_text(const ReplyValue& value);

}  // namespace zelto
