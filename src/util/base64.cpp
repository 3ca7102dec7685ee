/*
 * Decodes strict, padded standard Base64 into raw bytes. It refuses any text that is not whole
 * four-character groups of the standard alphabet, with "=" only in the last group's final
 * positions.
 */
#include "util/base64.hpp"

#include <array>
#include <cstdint>

namespace zelto {

std::optional<std::string> decode_base64(std::string_view text) {
  // Built at compile time: each of the 256 byte values maps to its 6-bit value, or to -1 when it
  // is not in the alphabet.
  static constexpr auto table = [] {
    std::array<std::int8_t, 256> t{};
    t.fill(-1);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return t;
  }();
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  // pad counts trailing "=": "QQ==" gives 2, "QUI=" gives 1.
  if (!text.empty() && text.back() == '=') ++pad;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++pad;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const unsigned char c = static_cast<unsigned char>(text[i + k]);
      // An "=" elsewhere falls through to the table, finds -1 and refuses the text.
      if (c == '=' && last && k >= 4 - pad) {
        v <<= 6;
        continue;
      }
      const std::int8_t d = table[c];
      if (d < 0) return std::nullopt;
      v = (v << 6) | static_cast<std::uint32_t>(d);
    }
    // For "QQ==", v is 16<<18 | 16<<12 = 0x410000; this keeps 0x41 ("A") and pad 2 drops the other
    // two bytes.
    out.push_back(static_cast<char>((v >> 16) & 0xFF));
    if (!(last && pad >= 2)) out.push_back(static_cast<char>((v >> 8) & 0xFF));
    if (!(last && pad >= 1)) out.push_back(static_cast<char>(v & 0xFF));
  }
  return out;
}

}  // namespace zelto
