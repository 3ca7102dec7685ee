/*
 * Hashes bytes with libsodium's generic hash (BLAKE2b) into a 16-byte digest, and prints digests
 * as lower-case hex.
 */
#include "util/digest.hpp"

#include <sodium.h>

namespace zelto {

ContentDigest content_digest(std::string_view bytes) {
  static_assert(std::tuple_size_v<ContentDigest> >= crypto_generichash_BYTES_MIN);
  // The fastest implementation for this processor is picked once.
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  ContentDigest out{};
  // No key (null, length 0), so the same bytes give the same digest in every run.
  crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                     nullptr, 0);
  return out;
}

std::string digest_hex(const ContentDigest& digest) {
  // sodium_bin2hex writes a closing NUL, so one extra byte is made and then popped: 16 bytes give
  // 33 characters, then 32.
  std::string out(digest.size() * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), digest.data(), digest.size());
  out.pop_back();
  return out;
}

}  // namespace zelto
