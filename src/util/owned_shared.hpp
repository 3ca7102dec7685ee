// OwnedShared<T>: a value that one owner made and may change, lent to
// others read-only. The owner hands out shares (std::shared_ptr<const T>)
// and can take the value back for a new owner: moved when no share is held
// any more, copied when one is, so that a value someone holds never changes
// under them. The value is made mutable here and only ever shared as const,
// which is what makes moving out of it sound.
#pragma once

#include <atomic>
#include <cassert>
#include <memory>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#define ZELTO_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZELTO_THREAD_SANITIZER 1
#endif
#endif

namespace zelto {

template <class T>
class OwnedShared {
 public:
  OwnedShared() = default;
  explicit OwnedShared(T value) : p_(std::make_shared<T>(std::move(value))) {}

  explicit operator bool() const noexcept { return p_ != nullptr; }
  const T& operator*() const noexcept {
    assert(p_);
    return *p_;
  }
  const T* operator->() const noexcept {
    assert(p_);
    return p_.get();
  }

  // A read-only share of the value (null when there is none).
  std::shared_ptr<const T> share() const noexcept { return p_; }
  // Whether `share` is a share of this value.
  bool shares(const std::shared_ptr<const T>& share) const noexcept { return p_ && share == p_; }

  // The value for a new owner: moved out when no share of it is held (this
  // holder is then empty), else copied (this holder keeps it). A share
  // dropped on another thread meanwhile only makes it a copy.
  T take_or_copy() {
    assert(p_);
    if (sole()) return std::move(*std::exchange(p_, nullptr));
    return *p_;
  }
  // Whether take_or_copy() would move the value out. When it would,
  // everything the other holders did with the value happened before the
  // caller goes on, who may then change it.
  bool sole() const noexcept {
    if (!p_ || p_.use_count() != 1) return false;
    saw_last_share_dropped();
    return true;
  }

  void reset() noexcept { p_.reset(); }

 private:
  // use_count() reads the count with relaxed order (libstdc++), so seeing 1
  // does not by itself order this thread after the last other holder, who
  // read the value and then dropped its share on its own thread: moving the
  // value out or changing it would race with those reads. Dropping a share
  // releases (the count goes down with acquire-release order); the acquire
  // fence after seeing its result pairs with that release.
  // ThreadSanitizer does not model fences: there, a copy of the pointer made
  // and dropped (an acquire-release change of the same count) orders this
  // thread after the drop in a way it sees.
  void saw_last_share_dropped() const noexcept {
#if defined(ZELTO_THREAD_SANITIZER)
    std::shared_ptr<T> seen = p_;
#else
    std::atomic_thread_fence(std::memory_order_acquire);
#endif
  }

  std::shared_ptr<T> p_;
};

}  // namespace zelto
