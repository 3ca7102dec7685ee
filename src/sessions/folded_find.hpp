// Finding a lower-case ASCII word in text with the text's ASCII letters
// folded to lower case. Candidates are the positions where the word's two
// rarest bytes match; only candidates are compared whole. Where the build
// targets x86-64 (ZELTO_SEARCH_SSE2), sixteen positions are tested at a
// time; the plain scan is always there and gives the same answers.
#pragma once

#include <cstddef>
#include <string_view>

namespace zelto {

class FoldedNeedle {
 public:
  // `word` must outlive the needle.
  explicit FoldedNeedle(std::string_view word);

  bool found_in(std::string_view hay) const {
#if ZELTO_SEARCH_SSE2
    return found_in_sse2(hay);
#else
    return found_in_plain(hay);
#endif
  }

  bool found_in_plain(std::string_view hay) const;
#if ZELTO_SEARCH_SSE2
  bool found_in_sse2(std::string_view hay) const;
#endif

 private:
  std::string_view word_;
  std::size_t a_ = 0, b_ = 0;  // the rarest byte's place and the next rarest's
};

}  // namespace zelto
