// The page's calls that wait for their answer (commands, the file chooser,
// addresses to open), counted on the main thread page by page. When the
// page goes (its web process ended), no page waits for its calls any more:
// they stop counting, and their answers, when they come, are dropped.
#pragma once

#include <cstdint>
#include <functional>

namespace zelto {

class PageCalls {
 public:
  // A call of the current page begins: returns that page, to hand to end().
  std::uint64_t begin();
  // The call that `page` made is answered (or dropped).
  void end(std::uint64_t page);
  // Whether the page that made this call still runs, so that its answer
  // has somewhere to go.
  bool current(std::uint64_t page) const { return page == page_; }
  // Whether a call of the current page waits for its answer.
  bool waiting() const { return waiting_ > 0; }
  // The current page is gone; the view's next page starts with no call.
  void page_gone();

  // Runs when the last waiting call of the current page is answered, or
  // when the page goes while calls waited.
  std::function<void()> settled;

 private:
  std::uint64_t page_ = 0;
  unsigned waiting_ = 0;
};

}  // namespace zelto
