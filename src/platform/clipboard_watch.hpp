// What a watcher of the clipboard may learn: that it changed, and whether it
// holds text (read) or a picture (only noted).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zelto {

struct ClipboardContent {
  std::optional<std::string> text;  // nothing when there is no readable text
  bool image = false;               // a picture is offered (never read)
};

class ClipboardWatch {
 public:
  virtual ~ClipboardWatch() = default;
  // A number that changes whenever the clipboard's owner changes.
  virtual std::uint64_t sequence() = 0;
  // What the clipboard holds now; empty when it cannot be read in time.
  virtual ClipboardContent read() = 0;
};

}  // namespace zelto
