// The seeded random source and the word salad shared by the corpus generators.
#pragma once

#include <cstdint>
#include <iterator>
#include <random>
#include <string>

namespace gen {

inline std::mt19937_64 rng;

inline std::uint64_t pick(std::uint64_t lo, std::uint64_t hi) {
  return std::uniform_int_distribution<std::uint64_t>(lo, hi)(rng);
}

inline const char* kWords[] = {"build", "render", "cache", "index", "stream", "client", "parse", "test",
                               "fix", "update", "module", "config", "handler", "query", "thread", "retry",
                               "données", "größe", "naïve", "emoji😀", "✓", "folder", "event", "value"};

// n words, now and then on a new line.
inline std::string words(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += (pick(0, 12) == 0) ? "\n" : " ";
    out += kWords[pick(0, std::size(kWords) - 1)];
  }
  return out;
}

}  // namespace gen
