// aider's Markdown chat history.
#include "reader_fuzz.hpp"
#include "sessions/readers/aider.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  zelto::fuzz::check_session(zelto::read_aider(text, "/work/p/.aider.chat.history.md"));
  return 0;
}
