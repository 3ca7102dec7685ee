#include "activity/secret.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "activity/brief_words_data.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelto {

namespace {

// The published starts of credentials (briefWords.json's "tokenPrefixes",
// the list the page's palette and the brief's shapes follow), lower-cased:
// a word is matched in any case.
std::vector<std::string> lower_strings(const Json& list) {
  std::vector<std::string> out;
  if (!list.is_array()) return out;
  for (const Json& p : list) {
    if (p.is_string()) out.push_back(to_lower(p.get<std::string>()));
  }
  return out;
}

const Json& table() {
  static const Json j = Json::parse(kBriefWordsJson, nullptr, /*allow_exceptions=*/false);
  return j;
}

const std::vector<std::string>& token_prefixes() {
  static const std::vector<std::string> prefixes =
      table().is_object() ? lower_strings(table().value("tokenPrefixes", Json::object()).value("shared", Json::array()))
                          : std::vector<std::string>{};
  return prefixes;
}

// The words that name a secret in a text written with "=" or ":" (the
// table's "secretKeyWords", its "text" row: "password", "passwd", "secret").
const std::vector<std::string>& secret_words() {
  static const std::vector<std::string> words =
      table().is_object() ? lower_strings(table().value("secretKeyWords", Json::object()).value("text", Json::array()))
                          : std::vector<std::string>{};
  return words;
}

constexpr std::string_view kSeparators = "\"'`=:,;()[]{}<>";

bool token_shaped(std::string_view w) {
  if (w.size() < 32) return false;
  bool upper = false, lower = false, digit = false;
  for (char c : w) {
    if (c >= 'A' && c <= 'Z') {
      upper = true;
    } else if (c >= 'a' && c <= 'z') {
      lower = true;
    } else if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c != '-' && c != '_') {
      return false;
    }
  }
  return upper && lower && digit;
}

bool word_is_secret(std::string_view word) {
  const std::string_view w = trim_ws(word);
  if (w.size() < 20) return false;
  const std::string lower = to_lower(w);
  for (const auto& prefix : token_prefixes()) {
    if (lower.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return token_shaped(w);
}

}  // namespace

bool looks_like_secret(std::string_view text) {
  const std::string lower = to_lower(text);
  if (lower.find("-----begin") != std::string::npos &&
      lower.find("private key") != std::string::npos)
    return true;
  if (text.find_first_of("=:") != std::string_view::npos &&
      std::any_of(secret_words().begin(), secret_words().end(),
                  [&](const std::string& w) { return lower.find(w) != std::string::npos; }))
    return true;

  std::size_t word_start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t at = i;
    const char32_t c = next_scalar(text, i);
    const bool split =
        is_white_space(c) || (c < 0x80 && kSeparators.find(static_cast<char>(c)) != std::string_view::npos);
    if (split) {
      if (word_is_secret(text.substr(word_start, at - word_start))) return true;
      word_start = i;
    }
  }
  return word_is_secret(text.substr(word_start));
}

}  // namespace zelto
