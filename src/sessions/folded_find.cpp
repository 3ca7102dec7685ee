#include "sessions/folded_find.hpp"

#if ZELTO_SEARCH_SSE2
#include <emmintrin.h>
#endif

namespace zelto {

namespace {

inline char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Whether the bytes at `p` equal the lower-case ASCII `needle` with ASCII
// letters of the bytes folded.
inline bool folded_equal(const char* p, std::string_view needle) {
  for (std::size_t j = 0; j < needle.size(); ++j) {
    if (fold(p[j]) != needle[j]) return false;
  }
  return true;
}

// How common a byte of a lower-case word is in text: higher is rarer.
int rarity(char c) {
  static constexpr std::string_view kByFrequency = "etaoinshrdlcumwfgypbvkjxqz";
  if (c == ' ') return -1;
  const auto at = kByFrequency.find(c);
  return at == std::string_view::npos ? 20 : static_cast<int>(at);
}

}  // namespace

FoldedNeedle::FoldedNeedle(std::string_view word) : word_(word) {
  for (std::size_t k = 1; k < word.size(); ++k) {
    if (rarity(word[k]) > rarity(word[a_])) a_ = k;
  }
  b_ = a_;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (k != a_ && (b_ == a_ || rarity(word[k]) > rarity(word[b_]))) b_ = k;
  }
}

bool FoldedNeedle::found_in_plain(std::string_view hay) const {
  const std::size_t n = word_.size();
  if (n == 0) return true;
  if (hay.size() < n) return false;
  const char ca = word_[a_], cb = word_[b_];
  const char* h = hay.data();
  const std::size_t end = hay.size() - n + 1;  // candidate starts are below this
  for (std::size_t i = 0; i < end; ++i) {
    if (fold(h[i + a_]) == ca && fold(h[i + b_]) == cb && folded_equal(h + i, word_)) return true;
  }
  return false;
}

#if ZELTO_SEARCH_SSE2
bool FoldedNeedle::found_in_sse2(std::string_view hay) const {
  const std::size_t n = word_.size();
  if (n == 0) return true;
  if (hay.size() < n) return false;
  const auto letter = [](char c) { return c >= 'a' && c <= 'z'; };
  const char ca = word_[a_], cb = word_[b_];
  const __m128i want_a = _mm_set1_epi8(ca);
  const __m128i want_b = _mm_set1_epi8(cb);
  // OR-ing 0x20 folds upper-case letters onto lower case; it is applied
  // only where the word's byte is a letter, so no other byte can match.
  const __m128i fold_a = _mm_set1_epi8(letter(ca) ? 0x20 : 0);
  const __m128i fold_b = _mm_set1_epi8(letter(cb) ? 0x20 : 0);
  const char* h = hay.data();
  const std::size_t end = hay.size() - n + 1;  // candidate starts are below this
  std::size_t i = 0;
  for (; i + 16 <= end; i += 16) {
    const __m128i x = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + a_)), fold_a);
    const __m128i y = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + i + b_)), fold_b);
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x, want_a), _mm_cmpeq_epi8(y, want_b))));
    while (mask != 0) {
      const unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
      if (folded_equal(h + i + bit, word_)) return true;
      mask &= mask - 1;
    }
  }
  for (; i < end; ++i) {
    if (folded_equal(h + i, word_)) return true;
  }
  return false;
}
#endif

}  // namespace zelto
