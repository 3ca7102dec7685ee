// Copilot chats: the session document, and the patch log that rebuilds it
// line by line.
#include "reader_fuzz.hpp"
#include "sessions/readers/copilot.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto in = zelto::fuzz::pick_and_text(data, size);
  const char* path = in.pick % 2 ? "/ws/h/chatSessions/s.jsonl" : "/ws/h/chatSessions/s.json";
  zelto::fuzz::check_session(zelto::read_copilot_chat(in.text, path));
  return 0;
}
