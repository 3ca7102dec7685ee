#include "shell/page_policy.hpp"

#include "util/json.hpp"
#include "util/text.hpp"

namespace zelto {

namespace {
constexpr std::string_view kPagePrefix = "zelto://app/";
}

const std::string& content_security_policy() {
  // The command channel is a script message handler, not a fetch, so
  // connect-src needs nothing beyond the page's own origin.
  static const std::string policy =
      "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
      "img-src 'self' data: blob: zelto-shot:; font-src 'self' data:; connect-src 'self'";
  return policy;
}

bool is_packaged_uri(std::string_view uri) { return uri.substr(0, kPagePrefix.size()) == kPagePrefix; }

bool is_openable_address(std::string_view uri) {
  const auto colon = uri.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string scheme = ascii_lower(uri.substr(0, colon));
  if (scheme == "http" || scheme == "https") return uri.substr(colon).starts_with("://") && uri.size() > colon + 3;
  return (scheme == "mailto" || scheme == "tel") && uri.size() > colon + 1;
}

bool is_call_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (const char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::string answer_script(std::string_view id, std::string_view envelope) {
  // A script string, not the envelope's JSON as a script value: a script
  // reads an object's "__proto__" key as its prototype, JSON.parse as a key.
  // Bytes that are not UTF-8 become U+FFFD, as a script string would have
  // them.
  const std::string text = Json(std::string(envelope)).dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string script;
  script.reserve(text.size() + id.size() + 64);
  script += "window.__ZELTO__&&window.__ZELTO__.__answer(\"";
  script += id;
  script += "\",";
  script += text;
  script += ");";
  return script;
}

}  // namespace zelto
