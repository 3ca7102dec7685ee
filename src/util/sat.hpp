// Saturating arithmetic for counts and times taken from untrusted files.
#pragma once

#include <cstdint>
#include <limits>

namespace zelto {

// Unsigned addition can only overflow upward, so any overflow clamps to the maximum:
// sat_add(UINT64_MAX, 1) gives UINT64_MAX.
inline std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

inline std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r;
  return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

inline std::int64_t sat_add(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  // Signed addition overflows only when both operands share a sign, so b's sign picks the side:
  // sat_add(INT64_MAX, 1) gives INT64_MAX.
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

inline std::int64_t sat_sub(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (!__builtin_sub_overflow(a, b, &r)) return r;
  // Subtracting a negative b pushes upward, so overflow then clamps to the maximum, and otherwise
  // to the minimum.
  return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

inline std::int64_t sat_mul(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (!__builtin_mul_overflow(a, b, &r)) return r;
  // The true product is negative only when the signs differ: sat_mul(INT64_MIN, -1) overflows with
  // equal signs and gives INT64_MAX.
  return ((a < 0) != (b < 0)) ? std::numeric_limits<std::int64_t>::min()
                              : std::numeric_limits<std::int64_t>::max();
}

// Narrows to 32 bits, saturating.
inline std::uint32_t sat_u32(std::uint64_t v) {
  return v > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(v);
}

}  // namespace zelto
