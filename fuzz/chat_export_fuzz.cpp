// Chat exports of every kind the reader tells apart by extension: JSON,
// JSON Lines, and text or Markdown read for speaker labels.
#include "reader_fuzz.hpp"
#include "sessions/readers/chat_export.hpp"
#include "sessions/readers/event_bound.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr const char* kNames[] = {"/chats/a chat.json", "/chats/a chat.jsonl",
                                           "/chats/a chat.txt", "/chats/a chat.md"};
  const auto in = zelto::fuzz::pick_and_text(data, size);
  const auto p = zelto::read_chat_export(in.text, kNames[in.pick % 4], {});
  zelto::fuzz::check_session(p);
  if (p.events.size() > zelto::kKeptFirstEvents + zelto::kKeptNewestEvents + 1) std::abort();
  return 0;
}
