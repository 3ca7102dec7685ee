#include "reader_fuzz.hpp"
#include "sessions/readers/codex.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zelto::fuzz::feed_whole_and_in_two<zelto::CodexReader>(data, size);
  return 0;
}
