// Whether a text has the shape of a password, private key or access token.
#pragma once

#include <string_view>

namespace zelto {

bool looks_like_secret(std::string_view text);

}  // namespace zelto
