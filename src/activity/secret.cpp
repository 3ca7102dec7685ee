#include "activity/secret.hpp"

#include <array>
#include <string>

#include "util/text.hpp"

namespace zelto {

namespace {

// Published prefixes of common credentials, lower-cased.
constexpr std::array<std::string_view, 14> kTokenPrefixes = {
    "sk-",          // OpenAI-style secret keys (Anthropic's begin the same way)
    "sk_live",      // Stripe live secret keys
    "sk_test",      // Stripe test secret keys
    "rk_live",      // Stripe live restricted keys
    "ghp_",         // GitHub personal access tokens (classic)
    "gho_",         // GitHub OAuth access tokens
    "github_pat_",  // GitHub fine-grained personal access tokens
    "xoxb-",        // Slack bot tokens
    "xoxp-",        // Slack user tokens
    "akia",         // AWS access key ids
    "aiza",         // Google API keys
    "glpat-",       // GitLab personal access tokens
    "hf_",          // Hugging Face access tokens
    "eyj",          // JSON Web Tokens: Base64url of `{"`
};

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
  for (auto prefix : kTokenPrefixes) {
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
  if ((lower.find("password") != std::string::npos || lower.find("passwd") != std::string::npos ||
       lower.find("secret") != std::string::npos) &&
      text.find_first_of("=:") != std::string_view::npos)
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
