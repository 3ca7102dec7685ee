#include "sessions/readers/lines_reader.hpp"

#include <algorithm>
#include <cstdio>

#include "sessions/readers/file_text.hpp"
#include "sessions/readers/json_string.hpp"
#include "util/text.hpp"

namespace zelto {

namespace {

// Drops the oldest entries once there are more than the bound, down to three
// quarters of it, so that dropping costs nothing per line on average.
template <class T>
void keep_newest(std::vector<T>& items) {
  if (items.size() <= kMaxSessionSamples) return;
  const std::size_t drop = items.size() - kMaxSessionSamples + kMaxSessionSamples / 4;
  items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(drop));
}

// A parser made for documents larger than this (its buffers take about 14
// bytes per byte of document) is given back after a file.
constexpr std::size_t kKeptParserCapacity = std::size_t{1} << 20;

thread_local simdjson::dom::parser t_parsers[2];

}  // namespace

simdjson::dom::parser& thread_parser(int slot) { return t_parsers[slot == 0 ? 0 : 1]; }

void trim_thread_parsers() {
  for (auto& p : t_parsers) {
    if (p.capacity() > kKeptParserCapacity) p = simdjson::dom::parser{};
  }
}

std::size_t event_bytes(const SessionEvent& e) {
  // What the event costs held and serialised (a control character is one
  // byte held and six serialised), so the bound holds for the detail too.
  return event_cost(e);
}

std::string bytes_text(std::uint64_t bytes) {
  constexpr double kMiB = 1024.0 * 1024.0;
  char buf[32];
  if (bytes >= (std::uint64_t{1} << 30)) {
    std::snprintf(buf, sizeof buf, "%.1f GiB", static_cast<double>(bytes) / (kMiB * 1024.0));
  } else {
    std::snprintf(buf, sizeof buf, "%.1f MiB", static_cast<double>(bytes) / kMiB);
  }
  return buf;
}

std::string left_out_bytes_text(std::uint64_t bytes) {
  return bytes_text(bytes) + " of the transcript left out here (not read)";
}

void LinesReader::passed_over(std::uint64_t bytes) {
  line_begun();
  push_event(read_.events, EventKind::Note, std::nullopt, left_out_bytes_text(bytes), 200);
  line_done();
}

void LinesReader::long_line(std::string_view head, std::uint64_t bytes) {
  std::string_view start = head;
  if (start.substr(0, 3) == "\xEF\xBB\xBF") start.remove_prefix(3);  // a first line's byte-order mark
  if (auto whole = closed_json_prefix(start)) {
    whole->push_back('\n');
    const simdjson::padded_string padded = padded_text(*whole);
    feed(std::string_view(padded.data(), padded.size()), false);
  }
  line_begun();
  const std::uint64_t kept = std::min<std::uint64_t>(head.size(), bytes);
  push_event(read_.events, EventKind::Note, std::nullopt,
             bytes_text(bytes - kept) + " of a " + bytes_text(bytes) + " line left out here (too long to read)", 200);
  line_done();
}

void LinesReader::line_done() {
  // Notices are noted before the bound may drop them.
  watch_limit_notices(read_, line_start_);
  bound_.took(read_, line_start_);
  keep_newest(read_.usage_samples);
  keep_newest(read_.prompt_times);
}

}  // namespace zelto
