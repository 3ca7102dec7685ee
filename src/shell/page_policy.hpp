// What the panel's page may do: where it comes from, which addresses leave
// for the user's browser, and its content-security policy.
#pragma once

#include <string>
#include <string_view>

namespace zelto {

inline constexpr const char* kPageUri = "zelto://app/index.html";

// The content-security policy the packaged page is served with.
const std::string& content_security_policy();

// Whether an address belongs to the packaged page.
bool is_packaged_uri(std::string_view uri);

// Whether the URL opener accepts an address: http, https, mailto or tel.
bool is_openable_address(std::string_view uri);

}  // namespace zelto
