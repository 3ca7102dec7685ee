#include "reader_fuzz.hpp"
#include "sessions/readers/antigravity.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zelto::fuzz::feed_whole_and_in_two<zelto::AntigravityReader>(data, size);
  return 0;
}
