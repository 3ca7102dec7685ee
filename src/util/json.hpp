// Tolerant access to JSON documents: a missing key and a key of the wrong
// type read the same, as absent.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelto {

// Objects keep their keys in insertion order, so replies are written in the
// order their fields are set.
using Json = nlohmann::ordered_json;

// The deepest nesting a parsed document may have.
inline constexpr int kMaxJsonDepth = 256;

// Parses one JSON document; nothing on a syntax error or nesting deeper than
// kMaxJsonDepth. Time and memory grow linearly with the text. A key given
// twice in one object keeps its last value.
std::optional<Json> parse_json(std::string_view text);
// The same, into a document whose objects keep their keys sorted by bytes.
std::optional<nlohmann::json> parse_json_sorted(std::string_view text);

// Appends `v` written as compact JSON text, texts as UTF-8 with their
// invalid sequences replaced by U+FFFD: exactly what
// v.dump(-1, ' ', false, Json::error_handler_t::replace) answers, without
// the copy. Replies to the page and stored documents are written so.
void append_json(std::string& out, const Json& v);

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
