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

// Whether a call's id, as the page's bridge names each call it sends, may
// stand in the script that answers it: 1 to 64 letters, digits and "-".
bool is_call_id(std::string_view id);

// The script that hands the page the answer to call `id` (a checked id):
// the envelope's text goes in as a script string, so that whatever it holds
// reaches the page's JSON.parse as the same text.
std::string answer_script(std::string_view id, std::string_view envelope);

}  // namespace zelto
