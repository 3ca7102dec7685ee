// Tolerant access to JSON documents: a missing key and a key of the wrong
// type read the same, as absent.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zelto {

// The hash of the keys of Json's objects and of the key sets that look for
// repeated keys: a keyed hash (SipHash) whose key each process draws at
// random when it first hashes. Keys written to collide under a fixed
// function find nothing to collide with here, so a document's keys cost time
// linear in their number whatever they are.
struct JsonKeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const noexcept;
};

// The object type of Json: keys in the order they were first written, so
// replies are written in the order their fields are set. Small objects are
// searched by a scan; an object of more than kScanKeys keys also keeps a
// hash index of its positions, so that reading an outside document with
// hundreds of thousands of keys costs time linear in the keys, also in keys
// chosen to collide (the index's hash is seeded per process). A key set
// again keeps its place and takes the new value. Only the operations the
// JSON type uses are offered: the vector's own mutators would bypass the
// index.
template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
class IndexedMap : public std::vector<std::pair<const Key, T>, Allocator> {
 public:
  using key_type = Key;
  using mapped_type = T;
  using Container = std::vector<std::pair<const Key, T>, Allocator>;
  using iterator = typename Container::iterator;
  using const_iterator = typename Container::const_iterator;
  using size_type = typename Container::size_type;
  using value_type = typename Container::value_type;
  using key_compare = std::equal_to<>;

  // Objects up to this many keys have no index.
  static constexpr size_type kScanKeys = 16;

  IndexedMap() noexcept(noexcept(Container())) : Container{} {}
  explicit IndexedMap(const Allocator& alloc) : Container{alloc} {}
  template <class It>
  IndexedMap(It first, It last, const Allocator& alloc = Allocator()) : Container{alloc} {
    insert(first, last);
  }
  IndexedMap(std::initializer_list<value_type> init, const Allocator& alloc = Allocator()) : Container{alloc} {
    insert(init.begin(), init.end());
  }

  template <class K>
  std::pair<iterator, bool> emplace(K&& key, T&& t) {
    if (const size_type at = position(key); at != npos) return {this->begin() + at, false};
    Container::emplace_back(std::forward<K>(key), std::move(t));
    added();
    return {std::prev(this->end()), true};
  }

  template <class K>
  T& operator[](K&& key) {
    if (const size_type at = position(key); at != npos) return (*this)[at].second;
    return emplace(std::forward<K>(key), T{}).first->second;
  }
  template <class K>
  const T& operator[](K&& key) const {
    return at(std::forward<K>(key));
  }
  // The pair at a position, as the vector gives it.
  value_type& operator[](size_type i) { return Container::operator[](i); }
  const value_type& operator[](size_type i) const { return Container::operator[](i); }

  template <class K>
  T& at(const K& key) {
    const size_type i = position(key);
    if (i == npos) throw std::out_of_range("key not found");
    return (*this)[i].second;
  }
  template <class K>
  const T& at(const K& key) const {
    const size_type i = position(key);
    if (i == npos) throw std::out_of_range("key not found");
    return (*this)[i].second;
  }

  template <class K>
  size_type count(const K& key) const {
    return position(key) == npos ? 0 : 1;
  }
  template <class K>
  iterator find(const K& key) {
    const size_type i = position(key);
    return i == npos ? this->end() : this->begin() + i;
  }
  template <class K>
  const_iterator find(const K& key) const {
    const size_type i = position(key);
    return i == npos ? this->end() : this->begin() + i;
  }

  template <class K, std::enable_if_t<!std::is_convertible_v<K, const_iterator>, int> = 0>
  size_type erase(const K& key) {
    const size_type i = position(key);
    if (i == npos) return 0;
    erase(this->begin() + i);
    return 1;
  }
  iterator erase(iterator pos) { return erase(pos, std::next(pos)); }
  iterator erase(iterator first, iterator last) {
    if (first == last) return first;
    const auto gone = std::distance(first, last);
    const auto offset = std::distance(this->begin(), first);
    // Keys are const, so the pairs after the gap are rebuilt in place.
    for (auto it = first; std::next(it, gone) != this->end(); ++it) {
      it->~value_type();
      new (&*it) value_type{std::move(*std::next(it, gone))};
    }
    Container::resize(this->size() - static_cast<size_type>(gone));
    reindex();
    return this->begin() + offset;
  }

  std::pair<iterator, bool> insert(value_type&& value) {
    if (const size_type at = position(value.first); at != npos) return {this->begin() + at, false};
    Container::push_back(std::move(value));
    added();
    return {std::prev(this->end()), true};
  }
  std::pair<iterator, bool> insert(const value_type& value) {
    if (const size_type at = position(value.first); at != npos) return {this->begin() + at, false};
    Container::push_back(value);
    added();
    return {std::prev(this->end()), true};
  }
  template <class It, std::enable_if_t<std::is_convertible_v<typename std::iterator_traits<It>::iterator_category,
                                                             std::input_iterator_tag>,
                                       int> = 0>
  void insert(It first, It last) {
    for (auto it = first; it != last; ++it) insert(*it);
  }

  void clear() noexcept {
    Container::clear();
    slots_.clear();
  }

 private:
  // Mutators of the vector that would leave the index behind.
  using Container::assign;
  using Container::emplace_back;
  using Container::pop_back;
  using Container::push_back;
  using Container::resize;
  using Container::swap;

  static constexpr size_type npos = static_cast<size_type>(-1);

  static std::size_t hash(std::string_view key) { return JsonKeyHash{}(key); }

  template <class K>
  size_type position(const K& key) const {
    const std::string_view k(key);
    if (slots_.empty()) {
      for (size_type i = 0; i < this->size(); ++i) {
        if (std::string_view((*this)[i].first) == k) return i;
      }
      return npos;
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t s = hash(k) & mask; slots_[s] != 0; s = (s + 1) & mask) {
      const size_type i = slots_[s] - 1;
      if (std::string_view((*this)[i].first) == k) return i;
    }
    return npos;
  }

  // After a pair was appended.
  void added() {
    const size_type n = this->size();
    if (slots_.empty() ? n > kScanKeys : 2 * n > slots_.size()) return reindex();
    if (!slots_.empty()) place(n - 1);
  }
  void place(size_type i) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t s = hash((*this)[i].first) & mask;
    while (slots_[s] != 0) s = (s + 1) & mask;
    slots_[s] = static_cast<std::uint32_t>(i + 1);
  }
  // Builds the index again for every key (at most half the slots full).
  void reindex() {
    const size_type n = this->size();
    if (n <= kScanKeys) {
      std::vector<std::uint32_t>().swap(slots_);
      return;
    }
    slots_.assign(std::bit_ceil(4 * n), 0);
    for (size_type i = 0; i < n; ++i) place(i);
  }

  // Open addressing: 0 is an empty slot, else the key's position plus one.
  std::vector<std::uint32_t> slots_;
};

// Objects keep their keys in insertion order, so replies are written in the
// order their fields are set; lookups in large objects go through an index.
using Json = nlohmann::basic_json<IndexedMap>;

// The deepest nesting a parsed document may have.
inline constexpr int kMaxJsonDepth = 256;

// Parses one JSON document; nothing on a syntax error or nesting deeper than
// kMaxJsonDepth. Time and memory grow linearly with the text (in keys too).
// A key given twice in one object keeps its last value. An unpaired
// surrogate escape reads as U+FFFD.
std::optional<Json> parse_json(std::string_view text);
// The same, into a document whose objects keep their keys sorted by bytes.
std::optional<nlohmann::json> parse_json_sorted(std::string_view text);

// The text with every unpaired surrogate escape ("\ud83d" not followed by
// its low half, or a low half alone) written as "\ufffd", the escape of
// U+FFFD; nothing when the text holds none. Node writes such an escape when
// it cuts a string inside an emoji, and JSON parsers refuse it; invalid
// UTF-8 reads as U+FFFD too. Escaped backslashes are told apart; one pass.
std::optional<std::string> mend_lone_surrogates(std::string_view text);

// Appends `v` written as compact JSON text, texts as UTF-8 with their
// invalid sequences replaced by U+FFFD: exactly what
// v.dump(-1, ' ', false, Json::error_handler_t::replace) returns, without
// the copy. Replies to the page and stored documents are written so.
void append_json(std::string& out, const Json& v);

// The one rule by which a scan over JSON text steps over a string: given
// the position of its opening quote, the position just past its closing
// quote, a backslash taking the byte after it whatever that byte is (so
// \" and \\ are stepped over, and \uD83D is six bytes of text like any other
// escape). A string that does not end, or ends in a lone backslash, runs to
// the end of the text: text.size(). Scans that look at JSON's structure
// outside its strings (nesting depth, number widths) step over strings so.
inline std::size_t json_string_end(std::string_view text, std::size_t open) {
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return text.size();
}

// Whether the text nests arrays and objects more than `limit` deep (the
// outermost container counts 1). One pass outside strings; a text that is
// not JSON is judged by its brackets as far as they read.
bool nests_deeper_than(std::string_view text, int limit);

// The JSON pointers ("/args/req/model") of the keys that one object of the
// document gives more than once, in the order met; empty for a document
// without repeated keys and for a text that is not JSON.
std::vector<std::string> repeated_keys(std::string_view text);

// Tolerant reads work on both JSON kinds: `Json` (insertion order, for
// replies) and `nlohmann::json` (keys sorted by bytes, for reading stores
// whose rules depend on key order).

// The member `key` of an object, or nullptr when `v` is not an object or has none.
template <class J>
const J* member(const J& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  if (it == v.end()) return nullptr;
  return &*it;
}

// The member `key` when it holds an object / an array, else nullptr.
template <class J>
const J* object_at(const J& v, std::string_view key) {
  const J* m = member(v, key);
  return m && m->is_object() ? m : nullptr;
}
template <class J>
const J* array_at(const J& v, std::string_view key) {
  const J* m = member(v, key);
  return m && m->is_array() ? m : nullptr;
}

// Typed reads of a member; absent when missing or of another type.
template <class J>
std::optional<std::string> text_at(const J& v, std::string_view key) {
  const J* m = member(v, key);
  if (!m || !m->is_string()) return std::nullopt;
  return m->template get<std::string>();
}

// Exactly JSON true / exactly JSON false.
template <class J>
bool true_at(const J& v, std::string_view key) {
  const J* m = member(v, key);
  return m && m->is_boolean() && m->template get<bool>();
}
template <class J>
bool false_at(const J& v, std::string_view key) {
  const J* m = member(v, key);
  return m && m->is_boolean() && !m->template get<bool>();
}

template <class J>
std::optional<bool> bool_at(const J& v, std::string_view key) {
  const J* m = member(v, key);
  if (!m || !m->is_boolean()) return std::nullopt;
  return m->template get<bool>();
}

// The value as an integer from 0 to 2^64-1 (not a float, not negative).
template <class J>
std::optional<std::uint64_t> as_count(const J& v) {
  if (v.is_number_unsigned()) return v.template get<std::uint64_t>();
  if (v.is_number_integer()) {
    const auto i = v.template get<std::int64_t>();
    if (i >= 0) return static_cast<std::uint64_t>(i);
  }
  return std::nullopt;
}

// The value as an integer that fits a signed 64-bit value.
template <class J>
std::optional<std::int64_t> as_i64(const J& v) {
  if (v.is_number_unsigned()) {
    const auto u = v.template get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (v.is_number_integer()) return v.template get<std::int64_t>();
  return std::nullopt;
}

template <class J>
std::optional<std::uint64_t> count_at(const J& v, std::string_view key) {
  const J* m = member(v, key);
  return m ? as_count(*m) : std::nullopt;
}

template <class J>
std::optional<std::int64_t> int_at(const J& v, std::string_view key) {
  const J* m = member(v, key);
  return m ? as_i64(*m) : std::nullopt;
}

// Any JSON number, as a double.
template <class J>
std::optional<double> number_at(const J& v, std::string_view key) {
  const J* m = member(v, key);
  if (!m || !m->is_number()) return std::nullopt;
  return m->template get<double>();
}

// The value, or JSON null when there is none.
template <class T>
Json value_or_null(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

// A number, or JSON null when there is none or it is not finite (JSON has no
// infinity and no NaN).
Json finite_or_null(const std::optional<double>& v);

}  // namespace zelto
