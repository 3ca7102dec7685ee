// A digest of content, the same in every run of the program: what names a
// file by the bytes it holds, so that other bytes never pass for it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelto {

// 128 bits of BLAKE2b (unkeyed) of the bytes.
using ContentDigest = std::array<std::uint8_t, 16>;
ContentDigest content_digest(std::string_view bytes);

// The digest as 32 lower-case hex digits.
std::string digest_hex(const ContentDigest& digest);

}  // namespace zelto
