// Tolerant reads over simdjson DOM elements: a missing key and a key of the
// wrong type read the same, as absent.
#pragma once

#include <simdjson.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "util/json.hpp"
#include "util/text.hpp"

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

// Calls f(line) for each line of `text`, split at line feeds; a carriage
// return before a line feed is dropped. The last line is passed even when
// it is empty.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto nl = text.find('\n', start);
    std::string_view line =
        text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
}

// Calls f(line) for every complete line of `text` (without its line feed),
// and for the unfinished last one too when `final` is set; returns the bytes
// consumed. Lines keep whatever padding follows them in `text`.
template <class F>
std::size_t feed_lines(std::string_view text, bool final, F&& f) {
  std::size_t start = 0;
  while (start < text.size()) {
    const void* nl = std::memchr(text.data() + start, '\n', text.size() - start);
    if (!nl) {
      if (!final) return start;
      f(text.substr(start));
      return text.size();
    }
    const std::size_t end = static_cast<const char*>(nl) - text.data();
    f(text.substr(start, end - start));
    start = end + 1;
  }
  return start;
}

// A run of NUL bytes ends a line: it is what a crash leaves where room was
// reserved and never written, and the writer goes on after it. When `line`
// holds one, calls f(piece) for each piece of it between such runs (none
// for an empty piece) and returns true; each piece is followed by the rest
// of the line and its padding. Only a line that did not read is looked at.
template <class F>
bool split_at_nul_runs(std::string_view line, F&& f) {
  if (!std::memchr(line.data(), '\0', line.size())) return false;
  std::size_t start = 0;
  while (start < line.size()) {
    const void* nul = std::memchr(line.data() + start, '\0', line.size() - start);
    const std::size_t end = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - line.data()) : line.size();
    if (end > start) f(line.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

// Parses one JSON Lines line as one document and calls handle(element);
// returns whether it did. Blank lines and lines that are not JSON give
// nothing. Invalid UTF-8 and an unpaired surrogate escape read as U+FFFD,
// and a number beyond 64 bits as a float (so the rest of the line still
// counts). `line` must be followed by simdjson::SIMDJSON_PADDING readable
// bytes.
template <class F>
bool parse_one(dom::parser& parser, std::string_view line, F&& handle) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
  if (i == line.size()) return false;
  dom::element doc;
  auto code = parser.parse(line.data(), line.size(), false).get(doc);
  simdjson::padded_string fixed;
  if (code == simdjson::UTF8_ERROR) {
    fixed = simdjson::padded_string(lossy_utf8(line));
    line = std::string_view(fixed.data(), fixed.size());
    code = parser.parse(fixed).get(doc);
  }
  if (code == simdjson::STRING_ERROR) {
    // An unpaired surrogate escape (a text cut inside an emoji) reads as
    // U+FFFD; only a refused line is looked at.
    if (auto mended = mend_lone_surrogates(line)) {
      fixed = simdjson::padded_string(*mended);
      line = std::string_view(fixed.data(), fixed.size());
      code = parser.parse(fixed).get(doc);
    }
  }
  if (code == simdjson::SUCCESS) {
    handle(doc);
    return true;
  }
  if (code != simdjson::NUMBER_ERROR && code != simdjson::NUMBER_OUT_OF_RANGE) return false;
  auto tolerant = parse_json(line);
  if (!tolerant) return false;
  simdjson::padded_string again(tolerant->dump(-1, ' ', false, Json::error_handler_t::replace));
  dom::parser fallback;
  if (fallback.parse(again).get(doc) != simdjson::SUCCESS) return false;
  handle(doc);
  return true;
}

// Parses one JSON Lines line as parse_one does; a line that does not read
// and holds runs of NUL bytes is read as the lines they separate
// (split_at_nul_runs).
template <class F>
void parse_line(dom::parser& parser, std::string_view line, F&& handle) {
  if (parse_one(parser, line, handle)) return;
  split_at_nul_runs(line, [&](std::string_view piece) { parse_line(parser, piece, handle); });
}

inline bool starts_with(std::string_view s, std::string_view p) {
  return s.substr(0, p.size()) == p;
}

}  // namespace zelto::dom_read
