// The system's own wording for a failed operation. Every sentence built from
// an error number goes through here.
#pragma once

#include <string>

namespace zelto {

// "Permission denied": the system's message for the error number. Safe to
// call from any thread.
std::string errno_text(int err);

// "Permission denied (os error 13)": the message followed by the number.
std::string os_error_text(int err);

}  // namespace zelto
