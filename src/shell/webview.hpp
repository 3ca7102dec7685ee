// The panel's webview and its bridge to the back end: the packaged page and
// the screenshot scheme, the injected window.__ZELTO__, the command channel,
// events, dialogs, the URL opener and the navigation rules.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/command.hpp"
#include "platform/chosen_files.hpp"
#include "shell/page_calls.hpp"
#include "shell/page_policy.hpp"

namespace zelto {

// The screenshot path that a zelto-shot address names (percent-decoded), or
// nothing when the address is not one.
std::optional<std::string> shot_path_from_uri(std::string_view uri);

// The web context: both schemes (secure; the page's also CORS-enabled), the
// page's storage inside the data folder, and, when `automation` is set,
// WebKit's automation for WebDriver.
WebKitWebContext* create_web_context(bool automation);

// A webview for the panel, with the bridge injected and commands going to
// `dispatcher`; it loads nothing yet. Every file the user picks in the file
// chooser that the page opens is recorded in `chosen`; every call of the
// page is counted in `calls` until it is answered. When the page's web
// process ends, its calls are counted no more and `page_ended` runs on the
// main loop, later.
WebKitWebView* create_panel_view(WebKitWebContext* context, Dispatcher& dispatcher, bool automation,
                                 std::shared_ptr<ChosenFilesRecord> chosen, std::shared_ptr<PageCalls> calls,
                                 std::function<void()> page_ended);

// Delivers an event to the page in `view`. Main thread.
void emit_to_view(WebKitWebView* view, std::string_view event, const std::optional<Json>& payload);

}  // namespace zelto
