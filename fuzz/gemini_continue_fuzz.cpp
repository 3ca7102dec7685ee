// The one-document session files: Gemini CLI and Qwen Code chats, Continue
// sessions.
#include "reader_fuzz.hpp"
#include "sessions/readers/continue_session.hpp"
#include "sessions/readers/gemini_chat.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto in = zelto::fuzz::pick_and_text(data, size);
  if (in.pick % 2) {
    zelto::fuzz::check_session(zelto::read_continue_session(in.text));
  } else {
    zelto::fuzz::check_session(zelto::read_gemini_chat(in.text));
  }
  return 0;
}
