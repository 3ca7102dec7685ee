#include "shell/webview.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>

#include "shell/assets.hpp"
#include "shell/main_loop.hpp"
#include "store/paths.hpp"
#include "shell/page_policy.hpp"
#include "shell/reply_store.hpp"

namespace zelto {

extern const char kBridgeScript[];

namespace {

constexpr std::string_view kShotPrefix = "zelto-shot://localhost/";
// The web context's data key for its ReplyStore.
constexpr const char* kRepliesKey = "zelto-replies";

// ---- schemes ----

void finish(WebKitURISchemeRequest* request, GInputStream* stream, gint64 length, int status,
            const char* mime, bool with_policy, bool no_store = false) {
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, mime);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The type goes into the headers as well: WebKit takes the response's
  // headers as a whole, and a style sheet or module script without its exact
  // type is refused.
  soup_message_headers_append(headers, "Content-Type", mime);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (with_policy) soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy().c_str());
  if (no_store) soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void not_found(WebKitURISchemeRequest* request) {
  GInputStream* empty = g_memory_input_stream_new();
  finish(request, empty, 0, 404, "text/plain", true);
  g_object_unref(empty);
}

constexpr std::string_view kReplyPath = "/reply/";

// A large answer the page fetches by the name the channel gave it: each
// fetch serves the next piece (kReplyPieceBytes at most) of the text the
// answering thread wrote, and the page asks for the next one when this one
// has arrived, so that the answers of other commands never queue behind
// the whole text.
void serve_reply(WebKitURISchemeRequest* request, ReplyStore& replies, std::string_view name) {
  auto piece = replies.take_piece(name);
  if (!piece) return not_found(request);
  auto* holder = new std::shared_ptr<const std::string>(std::move(piece->text));
  GBytes* data = g_bytes_new_with_free_func(
      (*holder)->data() + piece->from, piece->size,
      +[](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); }, holder);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  finish(request, stream, static_cast<gint64>(g_bytes_get_size(data)), 200, "application/json", true, true);
  g_object_unref(stream);
  g_bytes_unref(data);
}

void serve_page(WebKitURISchemeRequest* request, gpointer data) {
  const std::string_view uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_packaged_uri(uri)) return not_found(request);
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.starts_with(kReplyPath)) {
    return serve_reply(request, *static_cast<ReplyStore*>(data), std::string_view(path).substr(kReplyPath.size()));
  }
  if (path.empty() || path == "/") path = "/index.html";
  const Asset* asset = find_asset(path);
  if (!asset) return not_found(request);
  GInputStream* stream = g_memory_input_stream_new_from_data(asset->data, static_cast<gssize>(asset->size), nullptr);
  const std::string mime(asset->mime);
  finish(request, stream, static_cast<gint64>(asset->size), 200, mime.c_str(), true);
  g_object_unref(stream);
}

// Screenshots: only regular PNG files inside the screenshot folder, read
// through the resolved path.
void serve_shot(WebKitURISchemeRequest* request, gpointer) {
  const auto path = shot_path_from_uri(webkit_uri_scheme_request_get_uri(request));
  if (!path) return not_found(request);
  const auto checked = checked_shot_path(*path);
  if (!checked) return not_found(request);
  std::ifstream in(*checked, std::ios::binary);
  if (!in) return not_found(request);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  finish(request, stream, static_cast<gint64>(bytes.size()), 200, "image/png", false);
  g_object_unref(stream);
  g_bytes_unref(data);
}

// ---- command channel ----

// One call waiting for its answer, by the id the page's bridge gave it.
// The answer goes to the page as a script the view runs, never as a value
// made in a script context of this process: the message itself is replied
// to at once, inside its own handler, in the context WebKit delivered it in
// (see on_message). A reply made later has no context of WebKit's that is
// sure to be alive, and one made in a context of our own is a value of
// another script engine, which WebKit's serializer does not expect: its
// allocator then frees what that engine allocated and the process dies.
struct PendingAnswer {
  PendingAnswer(WebKitWebView* view, std::string id, ReplyStore* replies, std::shared_ptr<PageCalls> calls)
      : id(std::move(id)), replies(replies), calls(std::move(calls)) {
    g_weak_ref_init(&view_ref, view);
    if (this->calls) page = this->calls->begin();
  }
  // Main thread: the call is answered (or its view or page is gone).
  ~PendingAnswer() {
    g_weak_ref_clear(&view_ref);
    if (calls) calls->end(page);
  }
  PendingAnswer(const PendingAnswer&) = delete;
  PendingAnswer& operator=(const PendingAnswer&) = delete;

  GWeakRef view_ref;  // the view to answer in, gone with it
  std::string id;     // checked by is_call_id
  ReplyStore* replies;  // where a large answer waits for the page
  std::shared_ptr<PageCalls> calls;  // the view's count of waiting calls
  std::uint64_t page = 0;            // the page that made the call, in calls
};

// Runs the answer's script in the page, if the view and the page that made
// the call are still there, and frees the waiting call. Main thread.
void deliver(PendingAnswer* pending, const std::string& script) {
  const bool page_runs = !pending->calls || pending->calls->current(pending->page);
  if (auto* view = page_runs ? static_cast<WebKitWebView*>(g_weak_ref_get(&pending->view_ref)) : nullptr) {
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    g_object_unref(view);
  }
  delete pending;
}

// Gives the page its answer, already serialised as text. Main thread.
void answer_now(PendingAnswer* pending, const std::string& text) {
  deliver(pending, answer_script(pending->id, text));
}

// Answers from any thread: the reply is serialised, and its script written,
// on the answering thread (a worker's for the worker commands, so that a
// large reply such as a long session's detail never holds up the panel) and
// only the finished script is handed to the main thread, which runs it in
// the page. A value that comes serialised (a session's detail) is copied
// into the envelope as it is.
void answer(PendingAnswer* pending, Answer reply) {
  std::string text = answer_envelope(reply);
  reply = fail("");  // the value's memory goes now, on this thread
  if (text.size() > kInlineAnswerBytes && pending->replies) {
    // Too long for one script: the page fetches it by name.
    const std::size_t bytes = text.size();
    const std::string name = pending->replies->put(std::make_shared<const std::string>(std::move(text)));
    text = reply_reference_envelope(name, bytes);
  }
  std::string script = answer_script(pending->id, text);
  text = std::string();
  post_main([pending, script = std::move(script)] { deliver(pending, script); });
}

struct ViewBridge {
  WebKitWebView* view = nullptr;  // weak: cleared when the view goes
  Dispatcher* dispatcher = nullptr;
  std::shared_ptr<ChosenFilesRecord> chosen;
  ReplyStore* replies = nullptr;  // the web context's
  std::shared_ptr<PageCalls> calls;
};

// What a view does when its page's web process ends.
struct PageEnd {
  std::shared_ptr<PageCalls> calls;
  std::function<void()> ended;
};

// One open file chooser: the page's answer, and where a chosen file is
// recorded so that the page may then have it read.
struct PendingChoice {
  PendingAnswer* pending;
  std::shared_ptr<ChosenFilesRecord> chosen;
};

void open_dialog(WebKitWebView* view, const Json& opts, PendingAnswer* pending,
                 std::shared_ptr<ChosenFilesRecord> chosen) {
  const bool directory = true_at(opts, "directory");
  const std::string title = text_at(opts, "title").value_or(directory ? "Choose a folder" : "Choose a file");
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      title.c_str(), GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr,
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Open", "_Cancel");
  if (const Json* filters = member(opts, "filters"); filters && filters->is_array() && !directory) {
    for (const Json& f : *filters) {
      if (!f.is_object()) continue;
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, text_at(f, "name").value_or("Files").c_str());
      if (const Json* exts = member(f, "extensions"); exts && exts->is_array()) {
        for (const Json& e : *exts) {
          if (!e.is_string()) continue;
          const std::string ext = e.get<std::string>();
          gtk_file_filter_add_pattern(filter, ext == "*" ? "*" : ("*." + ext).c_str());
        }
      }
      gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);  // takes the filter
    }
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  auto* choice = new PendingChoice{pending, directory ? nullptr : std::move(chosen)};
  g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                     auto* choice = static_cast<PendingChoice*>(data);
                     Json answer = nullptr;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
                         answer = path_text(name);
                         if (choice->chosen && answer.is_string()) choice->chosen->add(answer.get<std::string>());
                         g_free(name);
                       }
                     }
                     answer_now(choice->pending, answer_envelope(std::move(answer)));
                     delete choice;
                     g_object_unref(dialog);
                   }),
                   choice);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

Reply open_address(std::string_view address) {
  if (!is_openable_address(address)) return fail("Zelto opens only web, mail and phone addresses.");
  GError* error = nullptr;
  const std::string uri(address);
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string text = error ? error->message : "No program opens this address.";
    if (error) g_error_free(error);
    return fail(std::move(text));
  }
  return Json(nullptr);
}

// Replies to the message inside its own handler, in the script context
// WebKit delivered it in (alive while the handler runs, and the one WebKit
// serializes replies in): with the envelope's text when the message is
// answered at once, else with null, and the answer follows as a script.
void reply_in_message_context(WebKitScriptMessageReply* reply, JSCValue* message, const std::string* envelope) {
  JSCContext* context = jsc_value_get_context(message);
  JSCValue* value = envelope ? jsc_value_new_string(context, envelope->c_str()) : jsc_value_new_null(context);
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* bridge = static_cast<ViewBridge*>(data);
  const auto refuse = [&](const char* sentence) {
    const std::string envelope = answer_envelope(fail(sentence));
    reply_in_message_context(reply, value, &envelope);
    return TRUE;
  };
  // Commands are answered only for the packaged page.
  const char* page = bridge->view ? webkit_web_view_get_uri(bridge->view) : nullptr;
  if (!page || !is_packaged_uri(page)) return refuse("Only Zelto's own page may use Zelto's commands.");
  std::optional<Json> message;
  ArgsText source;  // the message's text, the arguments at "/args" in it
  if (jsc_value_is_string(value)) {
    std::shared_ptr<const char> text(jsc_value_to_string(value), g_free);
    const std::string_view view = text ? text.get() : "";
    message = parse_json(view);
    if (message) source = ArgsText{std::move(text), view, "/args"};
  }
  const auto id = message ? text_at(*message, "id") : std::nullopt;
  const auto kind = message ? text_at(*message, "kind") : std::nullopt;
  const auto cmd = message ? text_at(*message, "cmd") : std::nullopt;
  const auto url = message ? text_at(*message, "url") : std::nullopt;
  const bool known = kind == std::optional<std::string>("invoke") ? cmd.has_value()
                                                                   : kind == std::optional<std::string>("dialog") ||
                                                                         kind == std::optional<std::string>("url");
  if (!id || !is_call_id(*id) || !known) return refuse("Zelto did not understand the page's request.");

  // The message is taken: it is replied to now, and the answer follows.
  auto* pending = new PendingAnswer(bridge->view, *id, bridge->replies, bridge->calls);
  reply_in_message_context(reply, value, nullptr);
  if (*kind == "invoke") {
    const Json* args = member(*message, "args");
    bridge->dispatcher->call(*cmd, args ? *args : Json::object(),
                             [pending](Answer r) { answer(pending, std::move(r)); }, std::move(source));
  } else if (*kind == "dialog") {
    const Json* opts = member(*message, "opts");
    open_dialog(bridge->view, opts && opts->is_object() ? *opts : Json::object(), pending, bridge->chosen);
  } else {
    answer(pending, url ? open_address(*url) : fail("Zelto opens only web, mail and phone addresses."));
  }
  return TRUE;
}

// ---- navigation ----

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && is_packaged_uri(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Everything else stays out of the panel; a web address the user clicked
  // opens in the user's own browser.
  if (uri && webkit_navigation_action_is_user_gesture(action) && is_openable_address(uri)) (void)open_address(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace

std::optional<std::string> shot_path_from_uri(std::string_view uri) {
  if (uri.substr(0, kShotPrefix.size()) != kShotPrefix) return std::nullopt;
  std::string encoded(uri.substr(kShotPrefix.size()));
  if (const auto end = encoded.find_first_of("?#"); end != std::string::npos) encoded.resize(end);
  gchar* decoded = g_uri_unescape_string(encoded.c_str(), nullptr);
  if (!decoded) return std::nullopt;
  std::string path(decoded);
  g_free(decoded);
  if (path.empty() || path.front() != '/') return std::nullopt;
  return path;
}

WebKitWebContext* create_web_context(bool automation) {
  // The page's storage (local storage above all) lives in the data folder,
  // private to the user like the rest of it.
  const fs::path base = data_dir() / "webview";
  std::error_code ec;
  fs::create_directories(base / "data", ec);
  fs::create_directories(base / "cache", ec);
  ::chmod(base.c_str(), 0700);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", (base / "data").c_str(), "base-cache-directory", (base / "cache").c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);

  // Large answers wait for the page here; kept with the context, which
  // lives as long as the program.
  // An answer the page never fetches goes at its time, on a main-loop timer.
  auto* replies = new ReplyStore(std::chrono::minutes(2), std::chrono::steady_clock::now,
                                 [](ReplyStore& store, std::chrono::milliseconds after) {
                                   const auto ms = std::min<std::int64_t>(after.count(), G_MAXUINT);
                                   g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(ms),
                                                      +[](gpointer data) -> gboolean {
                                                        static_cast<ReplyStore*>(data)->sweep();
                                                        return G_SOURCE_REMOVE;
                                                      },
                                                      &store, nullptr);
                                 });
  g_object_set_data_full(G_OBJECT(context), kRepliesKey, replies,
                         +[](gpointer p) { delete static_cast<ReplyStore*>(p); });
  webkit_web_context_register_uri_scheme(context, "zelto", serve_page, replies, nullptr);
  webkit_web_context_register_uri_scheme(context, "zelto-shot", serve_shot, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "zelto");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "zelto");
  webkit_security_manager_register_uri_scheme_as_secure(security, "zelto-shot");
  if (automation) webkit_web_context_set_automation_allowed(context, TRUE);
  return context;
}

WebKitWebView* create_panel_view(WebKitWebContext* context, Dispatcher& dispatcher, bool automation,
                                 std::shared_ptr<ChosenFilesRecord> chosen, std::shared_ptr<PageCalls> calls,
                                 std::function<void()> page_ended) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "ipc", nullptr);

  WebKitSettings* settings = webkit_settings_new();
#ifdef ZELTO_DEVTOOLS
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
#else
  webkit_settings_set_enable_developer_extras(settings, FALSE);
#endif
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);

  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "settings", settings, "is-controlled-by-automation",
                                            automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);

  // The page's web process ended (it crashed, or the system ended it): the
  // view keeps the last picture of a page that answers nothing. No page
  // waits for that page's calls any more, and what the panel shows next is
  // decided on the main loop, after this signal.
  auto* end = new PageEnd{calls, std::move(page_ended)};
  g_signal_connect_data(view, "web-process-terminated",
                        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
                          auto* end = static_cast<PageEnd*>(data);
                          if (end->calls) end->calls->page_gone();
                          if (end->ended) post_main(end->ended);
                        }),
                        end, +[](gpointer data, GClosure*) { delete static_cast<PageEnd*>(data); }, GConnectFlags(0));

  auto* bridge = new ViewBridge{view, &dispatcher, std::move(chosen),
                                static_cast<ReplyStore*>(g_object_get_data(G_OBJECT(context), kRepliesKey)),
                                std::move(calls)};
  g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&bridge->view));
  g_signal_connect_data(content, "script-message-with-reply-received::ipc", G_CALLBACK(on_message), bridge,
                        +[](gpointer data, GClosure*) {
                          auto* b = static_cast<ViewBridge*>(data);
                          if (b->view) g_object_remove_weak_pointer(G_OBJECT(b->view), reinterpret_cast<gpointer*>(&b->view));
                          delete b;
                        },
                        GConnectFlags(0));
  g_object_unref(content);  // the view keeps it

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  // New windows are refused.
  g_signal_connect(view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* {
                     return nullptr;
                   }),
                   nullptr);
  const GdkRGBA background{27 / 255.0, 26 / 255.0, 24 / 255.0, 1.0};
  webkit_web_view_set_background_color(view, &background);
  return view;
}

void emit_to_view(WebKitWebView* view, std::string_view event, const std::optional<Json>& payload) {
  if (!view) return;
  // ASCII-only JSON is also a valid script literal.
  std::string script = "window.__ZELTO__&&window.__ZELTO__.__emit(" +
                       Json(std::string(event)).dump(-1, ' ', true, Json::error_handler_t::replace);
  if (payload) script += "," + payload->dump(-1, ' ', true, Json::error_handler_t::replace);
  script += ");";
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

}  // namespace zelto
