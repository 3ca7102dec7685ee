// Tolerant reads over simdjson On-Demand values, for readers that look at a
// few fields of each line and pass over the rest without materialising it.
// A value of another type than the one read reads as absent (true, nothing
// set); false means the text read is not valid JSON, and the line is then
// not read at all. Each value is read at most once, in document order, as
// On-Demand requires.
#pragma once

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sessions/readers/dom_read.hpp"
#include "sessions/readers/json_document.hpp"
#include "sessions/readers/json_string.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelto::ondemand_read {

namespace od = simdjson::ondemand;

inline bool type_of(od::value& v, od::json_type& t) { return v.type().get(t) == simdjson::SUCCESS; }

// A string value into `out`; any other type leaves it unset.
inline bool read_string(od::value& v, std::optional<std::string_view>& out) {
  od::json_type t;
  if (!type_of(v, t)) return false;
  if (t != od::json_type::string) return true;
  std::string_view s;
  if (v.get_string().get(s) != simdjson::SUCCESS) return false;
  out = s;
  return true;
}

// A boolean value into `out`; any other type leaves it unset.
inline bool read_true(od::value& v, bool& out) {
  od::json_type t;
  if (!type_of(v, t)) return false;
  if (t != od::json_type::boolean) return true;
  return v.get_bool().get(out) == simdjson::SUCCESS;
}

// A count: a JSON integer from 0 to 2^64-1 into `out`, any other number 0;
// another type leaves it unset.
inline bool read_count(od::value& v, std::uint64_t& out) {
  od::json_type t;
  if (!type_of(v, t)) return false;
  if (t != od::json_type::number) return true;
  std::string_view token = v.raw_json_token();
  while (!token.empty() && json_space(token.back())) token.remove_suffix(1);
  if (!json_number(token)) return false;  // the line is not JSON
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), n);
  out = (ec == std::errc{} && end == token.data() + token.size()) ? n : 0;
  return true;
}

// The object of a value, or nothing (true) for another type.
inline bool object_of(od::value& v, od::object& out, bool& is_object) {
  od::json_type t;
  if (!type_of(v, t)) return false;
  is_object = t == od::json_type::object;
  if (!is_object) return true;
  return v.get_object().get(out) == simdjson::SUCCESS;
}

// Calls f(key_index, value) for the first occurrence of each of `keys` in
// an object (a key that occurs again is passed over, as the DOM reads it);
// returns false when the object is not valid JSON where read or f does.
template <std::size_t N, class F>
bool each_field(od::object& object, const std::string_view (&keys)[N], F&& f) {
  static_assert(N <= 32);
  std::uint32_t seen = 0;
  for (auto r : object) {
    od::field field;
    if (std::move(r).get(field) != simdjson::SUCCESS) return false;
    std::string_view key;
    if (field.unescaped_key().get(key) != simdjson::SUCCESS) return false;
    for (std::size_t k = 0; k < N; ++k) {
      if (key != keys[k]) continue;
      if (seen & (1u << k)) break;
      seen |= 1u << k;
      if (!f(k, field.value())) return false;
      break;
    }
  }
  return true;
}

// Calls f(value) for each element of an array value (nothing for another
// type).
template <class F>
bool each_element(od::value& v, F&& f) {
  od::json_type t;
  if (!type_of(v, t)) return false;
  if (t != od::json_type::array) return true;
  od::array array;
  if (v.get_array().get(array) != simdjson::SUCCESS) return false;
  for (auto r : array) {
    od::value e;
    if (std::move(r).get(e) != simdjson::SUCCESS) return false;
    if (!f(e)) return false;
  }
  return true;
}

// Whether the tokens stage 1 found in the parser's last document (read
// from `text`) fail to make one JSON object nested at most kMaxJsonDepth
// levels deep: deeper, brackets unmatched or crossed, a key, colon or comma
// missing or out of place, a token no value starts with, or anything after
// the object. One pass over the token positions the parser holds already,
// never over the bytes of a string, stopping at the first fault.
bool tokens_refused(const od::parser& parser, std::string_view text);

// The On-Demand parser of this thread's line readings.
inline od::parser& thread_parser() {
  thread_local od::parser parser;
  return parser;
}

// Reads one piece of a line (see read_object_line); returns whether any of
// it read.
template <class Read, class Use>
bool read_object_piece(simdjson::dom::parser& whole, std::string_view line, Read& read, Use& use) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // A line that does not read is read again as the lines its runs of NUL
  // bytes separate, as dom_read::parse_line reads it.
  bool any = false;
  const auto split = [&] {
    dom_read::split_at_nul_runs(line, [&](std::string_view piece) {
      if (read_object_piece(whole, piece, read, use)) any = true;
    });
    return any;
  };
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
  std::size_t last = line.size();
  while (last > i && json_space(line[last - 1])) --last;
  // Only an object counts, and nothing may follow it.
  if (i == line.size() || line[i] != '{' || line[last - 1] != '}') return split();
  od::parser& p = thread_parser();
  od::document doc;
  auto code = p.iterate(simdjson::padded_string_view(line.data(), line.size(),
                                                     line.size() + simdjson::SIMDJSON_PADDING))
                  .get(doc);
  simdjson::padded_string fixed;
  // The text the parser read last: the line, or the line mended.
  const auto text = [&] { return fixed.size() ? std::string_view(fixed.data(), fixed.size()) : line; };
  if (code == simdjson::UTF8_ERROR) {
    fixed = simdjson::padded_string(lossy_utf8(line));
    code = p.iterate(fixed).get(doc);
  }
  if (code != simdjson::SUCCESS) return split();
  bool done = read(doc);
  if (!done) {
    // An unpaired surrogate escape (a text cut inside an emoji) reads as U+FFFD.
    if (auto mended = mend_lone_surrogates(text())) {
      fixed = simdjson::padded_string(*mended);
      done = p.iterate(fixed).get(doc) == simdjson::SUCCESS && read(doc);
    }
  }
  if (done && tokens_refused(p, text())) {
    // Judged as one document: a line holding runs of NUL bytes is read as
    // its pieces, as below.
    done = dom_read::parse_one(whole, line, [](const simdjson::dom::element&) {});
  }
  if (done) use(line);
  // A very long line leaves the parser large for that line only.
  if (p.capacity() > (std::size_t{1} << 20)) p = od::parser{};
  return done || split();
}

// Reads one JSON Lines line that holds an object: read(document) is called on the
// line's document and returns whether the line read as JSON; a line that
// does not is read again with an unpaired surrogate escape as U+FFFD,
// `read` then called anew (it must start over). Invalid UTF-8 reads as
// U+FFFD. When a reading succeeded, use(piece, cuts) is called while the
// views `read` took into the parser's buffers still hold: `piece` is the
// text that read (the line, one of its pieces, or the line with values cut,
// followed by padding). `line` must be followed by
// simdjson::SIMDJSON_PADDING readable bytes.
//
// The whole reading (`whole`, the DOM parser) refuses a line nested deeper
// than its parser allows (and, read by the tolerant parser, one deeper than
// kMaxJsonDepth), while On-Demand passes over what it does not read without
// minding its depth or its form. No real line nests that deep: one that
// does (or one whose tokens do not make one object) is judged by the whole
// reading's own parse, so that both readings agree on what a line is. A
// line of which nothing read is read again with the values nested deeper
// than that parser goes left out (json_document's cut_deep_values), and
// `cuts` says how many were (0 otherwise).
template <class Read, class Use>
void read_object_line(simdjson::dom::parser& whole, std::string_view line, Read&& read, Use&& use) {
  std::size_t cuts = 0;
  const auto use_cut = [&](std::string_view piece) { use(piece, cuts); };
  if (read_object_piece(whole, line, read, use_cut)) return;
  const auto cut = cut_deep_values(line, static_cast<int>(whole.max_depth()) - 1, kDeepCutLevel, cuts);
  if (!cut) return;
  const simdjson::padded_string again(*cut);
  read_object_piece(whole, std::string_view(again.data(), again.size()), read, use_cut);
}

}  // namespace zelto::ondemand_read
