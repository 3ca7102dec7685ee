#include "util/json.hpp"

namespace zelto {

namespace {
template <class J>
std::optional<J> parse_limited(std::string_view text) {
  bool too_deep = false;
  typename J::parser_callback_t guard = [&](int depth, typename J::parse_event_t, J&) {
    if (depth > kMaxJsonDepth) too_deep = true;
    return !too_deep;
  };
  try {
    J doc = J::parse(text.begin(), text.end(), guard, /*allow_exceptions=*/true);
    if (too_deep) return std::nullopt;
    return doc;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}
}  // namespace

std::optional<Json> parse_json(std::string_view text) { return parse_limited<Json>(text); }

std::optional<nlohmann::json> parse_json_sorted(std::string_view text) {
  return parse_limited<nlohmann::json>(text);
}

Json optional_text_value(const std::optional<std::string>& text) {
  if (!text) return Json(nullptr);
  return Json(*text);
}

}  // namespace zelto
