/*
 * Counts the current page's waiting calls; page_gone bumps the page number, so any older call's
 * end() does nothing.
 */
#include "shell/page_calls.hpp"

namespace zelto {

std::uint64_t PageCalls::begin() {
  ++waiting_;
  return page_;
}

void PageCalls::end(std::uint64_t page) {
  if (page != page_ || waiting_ == 0) return;
  if (--waiting_ == 0 && settled) settled();
}

void PageCalls::page_gone() {
  ++page_;
  const bool waited = waiting_ > 0;
  waiting_ = 0;
  if (waited && settled) settled();
}

}  // namespace zelto
