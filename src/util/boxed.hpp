// Boxed<T>: an optional value kept on the heap, used like std::optional<T>.
// An absent value costs one pointer where std::optional<T> costs the whole
// T, which counts for fields most objects leave empty and that hundreds of
// thousands of objects carry.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <type_traits>
#include <utility>

namespace zelto {

// Stores an optional T behind a unique_ptr, so an empty Boxed is a single null pointer, and a
// value is present exactly when p_ is non-null. Copying makes a new heap T, and moving hands the
// pointer over and leaves the source empty. Conversions to and from std::optional<T> copy or move
// the value across. The comparisons treat two empty boxes as equal, and stream output prints
// "(nothing)" for an empty box.
template <class T>
class Boxed {
  // Keeps the forwarding constructor and assignment away from Boxed, nullopt and std::optional<T>,
  // which have their own overloads, and from types T cannot be built from.
  template <class U>
  static constexpr bool kValueLike =
      !std::is_same_v<std::remove_cvref_t<U>, Boxed> &&
      !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> &&
      !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>> && std::is_constructible_v<T, U>;

 public:
  Boxed() noexcept = default;
  Boxed(std::nullopt_t) noexcept {}  // NOLINT(google-explicit-constructor): as std::optional
  template <class U, std::enable_if_t<kValueLike<U>, int> = 0>
  Boxed(U&& value) : p_(std::make_unique<T>(std::forward<U>(value))) {}  // NOLINT
  Boxed(const std::optional<T>& o) : p_(o ? std::make_unique<T>(*o) : nullptr) {}  // NOLINT
  Boxed(std::optional<T>&& o) : p_(o ? std::make_unique<T>(std::move(*o)) : nullptr) {}  // NOLINT
  Boxed(const Boxed& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  // The moved-from box holds a null pointer, so it reads as empty.
  Boxed(Boxed&&) noexcept = default;

  Boxed& operator=(const Boxed& o) {
    // The new T is built before p_ is replaced, so a throwing copy leaves this box unchanged.
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;
  Boxed& operator=(std::nullopt_t) noexcept {
    p_.reset();
    return *this;
  }
  Boxed& operator=(const std::optional<T>& o) { return *this = Boxed(o); }
  Boxed& operator=(std::optional<T>&& o) { return *this = Boxed(std::move(o)); }
  template <class U, std::enable_if_t<kValueLike<U>, int> = 0>
  Boxed& operator=(U&& value) {
    // Reuses the existing allocation by assigning into it, and allocates only when the box is
    // empty.
    if (p_) {
      *p_ = T(std::forward<U>(value));
    } else {
      p_ = std::make_unique<T>(std::forward<U>(value));
    }
    return *this;
  }

  bool has_value() const noexcept { return p_ != nullptr; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  const T& operator*() const { return *p_; }
  T& operator*() { return *p_; }
  const T* operator->() const { return p_.get(); }
  T* operator->() { return p_.get(); }
  // The checked access: an empty box throws std::bad_optional_access.
  const T& value() const {
    if (!p_) throw std::bad_optional_access();
    return *p_;
  }
  template <class U>
  T value_or(U&& fallback) const {
    // The fallback is converted to T only when the box is empty.
    return p_ ? *p_ : T(std::forward<U>(fallback));
  }
  void reset() noexcept { p_.reset(); }
  template <class... Args>
  T& emplace(Args&&... args) {
    // Always allocates a fresh T and frees any old one, unlike value assignment.
    p_ = std::make_unique<T>(std::forward<Args>(args)...);
    return *p_;
  }

  operator std::optional<T>() const {  // NOLINT(google-explicit-constructor)
    return p_ ? std::optional<T>(*p_) : std::nullopt;
  }

  friend bool operator==(const Boxed& a, const Boxed& b) {
    // Two empty boxes are equal; an empty box and a full one never are.
    return a.p_ && b.p_ ? *a.p_ == *b.p_ : !a.p_ && !b.p_;
  }
  friend bool operator==(const Boxed& a, std::nullopt_t) { return !a.p_; }
  friend bool operator==(const Boxed& a, const std::optional<T>& b) {
    return a.p_ && b ? *a.p_ == *b : !a.p_ && !b;
  }
  template <class U, std::enable_if_t<kValueLike<const U&>, int> = 0>
  friend bool operator==(const Boxed& a, const U& b) {
    // An empty box equals no value at all.
    return a.p_ && *a.p_ == b;
  }

  friend std::ostream& operator<<(std::ostream& out, const Boxed& b) {
    if (!b.p_) return out << "(nothing)";
    return out << *b.p_;
  }

 private:
  std::unique_ptr<T> p_;
};

}  // namespace zelto
