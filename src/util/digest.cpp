#include "util/digest.hpp"

#include <sodium.h>

namespace zelto {

ContentDigest content_digest(std::string_view bytes) {
  static_assert(std::tuple_size_v<ContentDigest> >= crypto_generichash_BYTES_MIN);
  // The fastest implementation for this processor is picked once.
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  ContentDigest out{};
  crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                     nullptr, 0);
  return out;
}

std::string digest_hex(const ContentDigest& digest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(digest.size() * 2);
  for (const std::uint8_t b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace zelto
