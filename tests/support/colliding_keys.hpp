// Keys written to collide under the standard library's string hash, for the
// tests and the linearity benchmark of object keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace zelto::testing_keys {

// `count` keys of 24 bytes that share one value of the standard library's
// string hash, found by inverting it: that hash starts from a fixed seed and
// the length, and takes the key eight bytes at a time, each block mixed by an
// invertible function f and then into the state by "xor, then multiply by an
// odd number". For each 16-byte prefix the last block that brings the state
// to one chosen value is computed; a prefix is kept when that block is ASCII
// (one in 256), so that every key is a JSON string.
inline std::vector<std::string> keys_of_one_std_hash(std::size_t count) {
  constexpr std::uint64_t kMul = (std::uint64_t{0xc6a4a793} << 32) + 0x5bd1e995;
  constexpr std::uint64_t kSeed = 0xc70f6907;
  constexpr std::size_t kLength = 24;
  std::uint64_t inverse = kMul;  // Newton's iteration for kMul's inverse modulo 2^64
  for (int i = 0; i < 6; ++i) inverse *= 2 - kMul * inverse;
  const auto shift_mix = [](std::uint64_t v) { return v ^ (v >> 47); };
  const auto f = [&](std::uint64_t v) { return shift_mix(v * kMul) * kMul; };
  const auto f_inverse = [&](std::uint64_t v) { return shift_mix(v * inverse) * inverse; };
  const auto block = [](const std::string& s, std::size_t at) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= std::uint64_t(static_cast<unsigned char>(s[at + i])) << (8 * i);
    return v;
  };
  const std::uint64_t target = 0x5a17ed5eed5a17edULL;
  std::vector<std::string> keys;
  char prefix[17];
  for (std::uint64_t n = 0; keys.size() < count; ++n) {
    std::snprintf(prefix, sizeof prefix, "k%015llu", static_cast<unsigned long long>(n));
    std::string key(prefix, 16);
    std::uint64_t h = kSeed ^ (kLength * kMul);
    for (std::size_t at = 0; at < 16; at += 8) h = (h ^ f(block(key, at))) * kMul;
    const std::uint64_t last = f_inverse((target * inverse) ^ h);
    if (last & 0x8080808080808080ULL) continue;
    for (int i = 0; i < 8; ++i) key += static_cast<char>(last >> (8 * i));
    keys.push_back(std::move(key));
  }
  return keys;
}

// The key as the text of a JSON string.
inline std::string quoted(const std::string& key) {
  std::string out = "\"";
  char escape[8];
  for (char c : key) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// An object of `count` such keys, as JSON text.
inline std::string object_of_one_std_hash(std::size_t count) {
  std::string out = "{";
  const std::vector<std::string> keys = keys_of_one_std_hash(count);
  for (std::size_t i = 0; i < keys.size(); ++i) out += (i ? "," : "") + quoted(keys[i]) + ":" + std::to_string(i + 1);
  return out + "}";
}

}  // namespace zelto::testing_keys
