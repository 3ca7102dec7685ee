// The system's own wording for a failed operation.
#pragma once

#include <string>

namespace zelto {

// "Permission denied (os error 13)": the message for the error number
// followed by the number itself.
std::string os_error_text(int err);

}  // namespace zelto
