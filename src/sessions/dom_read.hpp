// Tolerant reads over simdjson DOM elements: a missing key and a key of the
// wrong type read the same, as absent.
#pragma once

#include <simdjson.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace zelto::dom_read {

namespace dom = simdjson::dom;

inline std::optional<dom::element> field(const dom::element& v, std::string_view key) {
  if (!v.is_object()) return std::nullopt;
  dom::element e;
  if (v[key].get(e) != simdjson::SUCCESS) return std::nullopt;
  return e;
}

inline std::optional<std::string_view> str_at(const dom::element& v, std::string_view key) {
  auto e = field(v, key);
  if (!e || !e->is_string()) return std::nullopt;
  return e->get_string().value_unsafe();
}

inline bool true_at(const dom::element& v, std::string_view key) {
  auto e = field(v, key);
  return e && e->is_bool() && e->get_bool().value_unsafe();
}

// A JSON integer from 0 to 2^64-1.
inline std::optional<std::uint64_t> count_of(const dom::element& e) {
  if (e.is_uint64()) return e.get_uint64().value_unsafe();
  if (e.is_int64()) {
    const std::int64_t i = e.get_int64().value_unsafe();
    if (i >= 0) return static_cast<std::uint64_t>(i);
  }
  return std::nullopt;
}

inline std::optional<std::uint64_t> count_at(const dom::element& v, std::string_view key) {
  auto e = field(v, key);
  return e ? count_of(*e) : std::nullopt;
}

// A JSON integer that fits a signed 64-bit value.
inline std::optional<std::int64_t> int_at(const dom::element& v, std::string_view key) {
  auto e = field(v, key);
  if (!e || !e->is_int64()) return std::nullopt;
  return e->get_int64().value_unsafe();
}

// Any JSON number, as a double.
inline std::optional<double> number_at(const dom::element& v, std::string_view key) {
  auto e = field(v, key);
  if (!e || !e->is_number()) return std::nullopt;
  double d = 0;
  if (e->get_double().get(d) != simdjson::SUCCESS) return std::nullopt;
  return d;
}

// The element as a JSON value of ours (null when absent).
inline Json to_json(const std::optional<dom::element>& e) {
  if (!e) return Json(nullptr);
  auto parsed = parse_json(simdjson::minify(*e));
  return parsed ? std::move(*parsed) : Json(nullptr);
}

// Parse failures that come from a number beyond 64 bits, which the tolerant
// parser reads as a float instead.
inline bool number_error(simdjson::error_code code) {
  return code == simdjson::NUMBER_ERROR || code == simdjson::NUMBER_OUT_OF_RANGE;
}

inline bool starts_with(std::string_view s, std::string_view p) {
  return s.substr(0, p.size()) == p;
}

}  // namespace zelto::dom_read
