// Base64 as RFC 4648 defines it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zelto {

// Strict standard Base64 (RFC 4648, "+" and "/", padded); nothing when the
// text is not that.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace zelto
