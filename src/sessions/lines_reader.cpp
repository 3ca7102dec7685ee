#include "sessions/lines_reader.hpp"

#include "util/text.hpp"

namespace zelto {

namespace {

// Drops the oldest entries once there are more than the bound, down to three
// quarters of it, so that dropping costs nothing per line on average.
template <class T, class Each>
void keep_newest(std::vector<T>& items, Each&& each) {
  if (items.size() <= kMaxSessionEvents) return;
  const std::size_t drop = items.size() - kMaxSessionEvents + kMaxSessionEvents / 4;
  for (std::size_t i = 0; i < drop; ++i) each(items[i]);
  items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(drop));
}

// A parser whose buffers pass this is given back after a file.
constexpr std::size_t kKeptParserCapacity = std::size_t{4} << 20;

thread_local simdjson::dom::parser t_parsers[2];

}  // namespace

simdjson::dom::parser& thread_parser(int slot) { return t_parsers[slot == 0 ? 0 : 1]; }

void trim_thread_parsers() {
  for (auto& p : t_parsers) {
    if (p.capacity() > kKeptParserCapacity) p = simdjson::dom::parser{};
  }
}

void LinesReader::line_done() {
  DroppedEvents& d = read_.dropped;
  SessionSummary& s = read_.summary;
  keep_newest(read_.events, [&](const SessionEvent& e) {
    ++d.events;
    d.text_bytes += e.text.size();
    switch (e.kind) {
      case EventKind::User:
        ++d.users;
        // The prompts of the summary are the session's first and last ones.
        if (s.first_prompt.empty()) s.first_prompt = cut_chars(e.text, 400);
        s.last_prompt = cut_chars(e.text, 400);
        break;
      case EventKind::Assistant: ++d.assistants; break;
      case EventKind::Tool:
      case EventKind::Todo:
      case EventKind::Task: ++d.tools; break;
      case EventKind::Image: ++d.images; break;
      default: break;
    }
  });
  keep_newest(read_.usage_samples, [](const UsageSample&) {});
  keep_newest(read_.prompt_times, [](std::int64_t) {});
}

}  // namespace zelto
