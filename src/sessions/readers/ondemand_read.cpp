#include "sessions/readers/ondemand_read.hpp"

#include <array>
#include <memory>

namespace zelto::ondemand_read {

namespace {

// The On-Demand parser keeps where stage 1 found each token (in its
// implementation, the one the DOM parser makes public) but has no public
// way to read it. The one lawful way to name a private member is an
// explicit instantiation, which access checking does not apply to: it
// hands the member's pointer to a friend function defined here.
using Implementation = std::unique_ptr<simdjson::internal::dom_parser_implementation> od::parser::*;
Implementation implementation_of_parser();
template <Implementation M>
struct ExposeImplementation {
  friend Implementation implementation_of_parser() { return M; }
};
template struct ExposeImplementation<&od::parser::implementation>;

// What a token is, by its first byte.
enum Token : unsigned char { kOther, kOpenObject, kOpenArray, kCloseObject, kCloseArray, kComma, kColon, kString, kScalar };

constexpr std::array<Token, 256> token_kinds() {
  std::array<Token, 256> kinds{};
  kinds['{'] = kOpenObject;
  kinds['['] = kOpenArray;
  kinds['}'] = kCloseObject;
  kinds[']'] = kCloseArray;
  kinds[','] = kComma;
  kinds[':'] = kColon;
  kinds['"'] = kString;
  for (unsigned char c : std::string_view("-0123456789tfn")) kinds[c] = kScalar;
  return kinds;
}
constexpr std::array<Token, 256> kTokenKinds = token_kinds();

}  // namespace

bool tokens_refused(const od::parser& parser, std::string_view text) {
  const auto& implementation = parser.*implementation_of_parser();
  if (!implementation) return true;
  const std::uint32_t* at = implementation->structural_indexes.get();
  const std::uint32_t count = implementation->n_structural_indexes;
  // The positions rise: the last one in the text holds them all there.
  if (count == 0 || at[count - 1] >= text.size()) return true;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  // Whether each open container is an array, the root object at level 1.
  std::array<bool, kMaxJsonDepth + 1> in_array{};
  int depth = 0;
  enum { kValue, kValueOrClose, kKey, kKeyOrClose, kColonNext, kAfterValue, kDone } want = kValue;
  for (std::uint32_t i = 0; i < count; ++i) {
    const Token token = kTokenKinds[bytes[at[i]]];
    switch (want) {
      case kValueOrClose:
        if (token == kCloseArray) {
          --depth;
          want = depth == 0 ? kDone : kAfterValue;
          continue;
        }
        [[fallthrough]];
      case kValue:
        if (token == kOpenObject || token == kOpenArray) {
          if (depth == kMaxJsonDepth) return true;
          in_array[++depth] = token == kOpenArray;
          want = token == kOpenArray ? kValueOrClose : kKeyOrClose;
        } else if (token == kString || token == kScalar) {
          want = kAfterValue;
        } else {
          return true;
        }
        if (depth == 0) return true;  // the root is not an object or array
        continue;
      case kKeyOrClose:
        if (token == kCloseObject) {
          --depth;
          want = depth == 0 ? kDone : kAfterValue;
          continue;
        }
        [[fallthrough]];
      case kKey:
        if (token != kString) return true;
        want = kColonNext;
        continue;
      case kColonNext:
        if (token != kColon) return true;
        want = kValue;
        continue;
      case kAfterValue:
        if (token == kComma) {
          want = in_array[depth] ? kValue : kKey;
        } else if (token == (in_array[depth] ? kCloseArray : kCloseObject)) {
          --depth;
          want = depth == 0 ? kDone : kAfterValue;
        } else {
          return true;
        }
        continue;
      case kDone:
        return true;  // something after the object
    }
  }
  return want != kDone;
}

}  // namespace zelto::ondemand_read
