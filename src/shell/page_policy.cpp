#include "shell/page_policy.hpp"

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

}  // namespace zelto
