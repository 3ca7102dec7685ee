// OwnedShared<T>: a value that one owner made and may change, lent to
// others read-only. The owner hands out shares (std::shared_ptr<const T>)
// and can take the value back for a new owner: moved when no share is held
// any more, copied when one is, so that a value someone holds never changes
// under them. The value is made mutable here and only ever shared as const,
// which is what makes moving out of it sound.
#pragma once

#include <cassert>
#include <memory>
#include <utility>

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
    if (p_.use_count() == 1) return std::move(*std::exchange(p_, nullptr));
    return *p_;
  }
  // Whether take_or_copy() would move the value out.
  bool sole() const noexcept { return p_ && p_.use_count() == 1; }

  void reset() noexcept { p_.reset(); }

 private:
  std::shared_ptr<T> p_;
};

}  // namespace zelto
