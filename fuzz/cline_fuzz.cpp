// Cline-family tasks: the conversation file of one task.
#include "reader_fuzz.hpp"
#include "sessions/readers/cline.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  zelto::fuzz::check_session(zelto::read_cline_task(text, "/tasks/1/api_conversation_history.json"));
  return 0;
}
