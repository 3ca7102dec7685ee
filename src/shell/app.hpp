// The program's start-up: one instance, the GTK main loop, the panel and its
// webview, the command handler; and the way other threads reach the page.
#pragma once

#include <optional>
#include <string_view>

#include "util/json.hpp"

namespace zelto {

// The program's entry; ends the process itself.
[[noreturn]] void run(int argc, char** argv);

// Delivers a named event to the page, with a JSON payload or none. Any
// thread; an event with no page to receive it is dropped.
void emit_event(std::string_view name, std::optional<Json> payload = std::nullopt);

}  // namespace zelto
