// The system's own wording for a failed operation. Every sentence built from
// an error number goes through here.
#pragma once

#include <tl/expected.hpp>

#include <string>

namespace zelto {

// "Permission denied": the system's message for the error number. Safe to
// call from any thread.
std::string errno_text(int err);

// "Permission denied (os error 13)": the message followed by the number.
std::string os_error_text(int err);

// A failed result whose sentence is os_error_text(err).
inline tl::unexpected<std::string> os_failure(int err) { return tl::make_unexpected(os_error_text(err)); }

}  // namespace zelto
