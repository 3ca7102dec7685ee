#include "llm/http.hpp"

#include <atomic>
#include <charconv>
#include <deque>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "llm/curl_api.hpp"
#include "util/text.hpp"

namespace zelto {

struct HttpClientState {
  CurlEasy handle;
  HttpLimits limits;
};

HttpClient::HttpClient(std::unique_ptr<HttpClientState> state) : state_(std::move(state)) {}
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

namespace {

struct Transfer {
  std::string body;
  std::size_t cap = 0;
  bool too_large = false;
  long status = 0;            // of the last status line seen
  bool headers_done = false;  // a final status and all its headers arrived
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (n > t->cap - t->body.size()) {
    t->too_large = true;
    return 0;  // makes curl stop with a write error
  }
  t->body.append(data, n);
  return n;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  const std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    t->headers_done = false;
    t->status = 0;
    const auto space = line.find(' ');
    if (space != std::string_view::npos) {
      // The three digits of the status code.
      const std::string_view digits = line.substr(space + 1, 3);
      long code = 0;
      const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), code);
      t->status = r.ec == std::errc() && code >= 0 ? code : 0;
    }
  } else if (line == "\r\n" || line == "\n") {
    // Interim answers (100 Continue) are followed by the real one.
    if (t->status >= 200) t->headers_done = true;
  }
  return n;
}

struct Origin {
  std::string scheme, host, port;
};

std::optional<Origin> origin_of(const std::string& url) {
  const CurlApi* c = curl_api();
  if (!c) return std::nullopt;
  CURLU* u = c->url();
  if (!u) return std::nullopt;
  std::optional<Origin> out;
  if (c->url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    if (c->url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        c->url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        c->url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      out = Origin{ascii_lower(scheme), ascii_lower(host), port};
    }
    c->free(scheme);
    c->free(host);
    c->free(port);
  }
  c->url_cleanup(u);
  return out;
}

bool same_origin(const std::optional<Origin>& a, const std::optional<Origin>& b) {
  return a && b && a->scheme == b->scheme && a->host == b->host && a->port == b->port;
}

// The key never reaches a sentence the user (or a log) sees, even when a
// server echoes it back in its error message.
std::string without_key(std::string text, const std::optional<std::string>& key) {
  if (!key || key->empty()) return text;
  static constexpr std::string_view kMask = "[hidden key]";
  for (size_t at = text.find(*key); at != std::string::npos;
       at = text.find(*key, at + kMask.size())) {
    text.replace(at, key->size(), kMask);
  }
  return text;
}

bool header_safe(std::string_view v) {
  for (unsigned char c : v) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

using SList = CurlSlist;

}  // namespace

std::string_view reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return {};
  }
}

std::string status_text(long status) {
  const auto phrase = reason_phrase(status);
  return std::to_string(status) + " " +
         (phrase.empty() ? std::string("<unknown status code>") : std::string(phrase));
}

std::string provider_text(std::string_view text) {
  // Four bytes per character at most: only that much is ever decoded.
  const std::size_t bytes = kProviderTextChars * 4;
  std::string out = lossy_utf8(text.substr(0, bytes));
  std::size_t count = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if ((static_cast<unsigned char>(out[i]) & 0xC0) == 0x80) continue;
    if (count == kProviderTextChars) {
      out.resize(i);
      return out + "\xE2\x80\xA6";
    }
    ++count;
  }
  return text.size() > bytes ? out + "\xE2\x80\xA6" : out;
}

namespace {

// What a provider says in a failure answer with this body text: its error
// message, else the body's start.
std::string refusal_detail(std::string_view body_text) {
  const Json value = parse_json(body_text).value_or(Json(nullptr));
  std::string detail;
  const Json* error = member(value, "error");
  if (error && error->is_object() && text_at(*error, "message")) {
    detail = provider_text(*text_at(*error, "message"));
  } else if (error && error->is_string()) {
    detail = provider_text(error->get_ref<const std::string&>());
  } else if (auto message = text_at(value, "message")) {
    detail = provider_text(*message);
  } else {
    detail = cut_chars(body_text, 300);
  }
  return detail;
}

std::string refusal_sentence(long status, const std::string& detail) {
  const std::string code = status_text(status);
  switch (status) {
    case 401:
    case 403:
      return "The key was rejected (" + code + "). " + detail;
    case 404:
      return "Model or address not found (" + code + "). " + detail;
    case 429:
      return "Rate limited or out of credit (" + code + "). " + detail;
    default:
      return code + ": " + detail;
  }
}

}  // namespace

std::string status_failure(long status, std::string_view body_text) {
  return refusal_sentence(status, refusal_detail(body_text));
}

namespace {

// One request on its way: its client, what each hop sends, and where the
// answer goes.
struct SendJob {
  HttpClient client;
  HttpRequest request;
  SendDone done;
  std::chrono::steady_clock::time_point deadline;
  std::optional<Origin> first_origin;
  std::string url;
  bool post = false;
  bool keep_key = true;
  // Read in place by curl while a hop runs.
  std::string body;
  SList headers;
  Transfer t;
  char errbuf[CURL_ERROR_SIZE] = {};
  int hop = 0;

  CURL* handle() { return client.state().handle.get(); }
  SendResult fail_with(std::string text) const {
    return tl::make_unexpected(SendFailure{without_key(std::move(text), request.key)});
  }
  // The provider answered with a failure status.
  SendResult refused_with(long status, std::string_view body_text) const {
    const std::string detail = refusal_detail(body_text);
    return tl::make_unexpected(SendFailure{without_key(refusal_sentence(status, detail), request.key), true,
                                           without_key(detail, request.key)});
  }
};

// Sets the job's easy handle up for its next hop; a result when the time is
// already up.
std::optional<SendResult> start_hop(SendJob& job) {
  const CurlApi& c = *curl_api();
  CURL* h = job.handle();
  SList headers;
  const auto add = [&](const std::string& line) {
    headers.reset(c.slist_append(headers.release(), line.c_str()));
  };
  for (const auto& header : job.request.headers) {
    if (header.carries_key && !job.keep_key) continue;
    add(header.name + ": " + header.value);
  }
  if (job.post) add("Content-Type: application/json");

  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      job.deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return job.fail_with(std::string(kTooSlow));

  job.t = Transfer{};
  job.t.cap = job.client.state().limits.max_answer_bytes;
  job.errbuf[0] = '\0';
  c.easy_setopt(h, CURLOPT_URL, job.url.c_str());
  c.easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  job.headers = std::move(headers);
  if (job.post) {
    c.easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(job.body.size()));
    c.easy_setopt(h, CURLOPT_POSTFIELDS, job.body.c_str());
  } else {
    c.easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }
  c.easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
  c.easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
  c.easy_setopt(h, CURLOPT_WRITEDATA, &job.t);
  c.easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
  c.easy_setopt(h, CURLOPT_HEADERDATA, &job.t);
  c.easy_setopt(h, CURLOPT_ERRORBUFFER, job.errbuf);
  return std::nullopt;
}

// Judges a finished hop: the request's result, or nothing when a redirect
// was taken and the next hop is to start.
std::optional<SendResult> finish_hop(SendJob& job, CURLcode rc) {
  const CurlApi& c = *curl_api();
  CURL* h = job.handle();
  if (job.t.too_large) return job.fail_with(std::string(kTooLarge));
  if (rc != CURLE_OK) {
    if (!job.t.headers_done) {
      if (rc == CURLE_OPERATION_TIMEDOUT) return job.fail_with(std::string(kTooSlow));
      const std::string description = job.errbuf[0] ? job.errbuf : c.easy_strerror(rc);
      return job.fail_with(std::string(kUnreachable) + description);
    }
    // The status and headers came but the body could not be read in full.
    // A success cut short is no answer: say so (a time-out as such). A
    // failure status is judged by its status alone.
    long got = 0;
    c.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &got);
    if (got >= 200 && got < 300) {
      if (rc == CURLE_OPERATION_TIMEDOUT) return job.fail_with(std::string(kTooSlow));
      const std::string description = job.errbuf[0] ? job.errbuf : c.easy_strerror(rc);
      return job.fail_with(std::string(kBrokeOff) + " (" + provider_text(description) + ").");
    }
    job.t.body.clear();
  }

  long status = 0;
  c.easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  char* location = nullptr;
  const bool redirect =
      status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  if (redirect && rc == CURLE_OK &&
      c.easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location) {
    if (job.hop >= job.client.state().limits.max_redirects) {
      return job.fail_with(std::string(kUnreachable) + "the server redirected the request too often.");
    }
    ++job.hop;
    job.url = location;
    // A key goes only to the origin the request was addressed to.
    if (!same_origin(origin_of(job.url), job.first_origin)) job.keep_key = false;
    if (status == 303 || ((status == 301 || status == 302) && job.post)) job.post = false;
    return std::nullopt;
  }

  const std::string text = lossy_utf8(job.t.body);
  if (status >= 200 && status < 300) return parse_json(text).value_or(Json(nullptr));
  return job.refused_with(status, text);
}

// Hands the result to the job's caller; the job (and its connection) is
// gone before the caller sees it.
void finish(std::unique_ptr<SendJob> job, SendResult result) {
  SendDone done = std::move(job->done);
  job.reset();
  try {
    done(std::move(result));
  } catch (...) {
    // The caller reports its own failures; nothing more can be done here.
  }
}

// The one thread that drives every AI request, through one multi handle.
// It lives as long as the process.
class TransferLoop {
 public:
  static TransferLoop& get() {
    static TransferLoop* loop = new TransferLoop();
    return *loop;
  }

  void add(std::unique_ptr<SendJob> job) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      incoming_.push_back(std::move(job));
    }
    c_.multi_wakeup(multi_);
  }

  bool on_loop_thread() const { return std::this_thread::get_id() == thread_id_; }

  TransferCounts counts() const {
    std::lock_guard<std::mutex> lock(mu_);
    return {running_count_, waiting_count_ + incoming_.size()};
  }

 private:
  // Made only once a client exists, so libcurl is loaded.
  TransferLoop() : c_(*curl_api()) {
    multi_ = c_.multi_init();
    std::thread thread([this] { run(); });
    thread_id_ = thread.get_id();
    thread.detach();
  }

  // Starts the job's next hop, or finishes it when it cannot start.
  void begin(std::unique_ptr<SendJob> job) {
    if (auto early = start_hop(*job)) return finish(std::move(job), std::move(*early));
    CURL* h = job->handle();
    const CURLMcode added = c_.multi_add_handle(multi_, h);
    if (added != CURLM_OK) {
      SendResult failed = job->fail_with(std::string(kUnreachable) + c_.multi_strerror(added));
      return finish(std::move(job), std::move(failed));
    }
    running_.emplace(h, std::move(job));
  }

  // Starts waiting jobs, oldest first, while fewer than kTransfersAtOnce
  // run; a job whose time ran out while it waited fails without being sent.
  void admit() {
    const auto now = std::chrono::steady_clock::now();
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      if ((*it)->deadline <= now) {
        std::unique_ptr<SendJob> late = std::move(*it);
        it = waiting_.erase(it);
        SendResult failed = late->fail_with(std::string(kTooSlow));
        finish(std::move(late), std::move(failed));
      } else {
        ++it;
      }
    }
    while (running_.size() < kTransfersAtOnce && !waiting_.empty()) {
      std::unique_ptr<SendJob> job = std::move(waiting_.front());
      waiting_.pop_front();
      begin(std::move(job));
    }
    publish_counts();
  }

  void publish_counts() {
    std::lock_guard<std::mutex> lock(mu_);
    running_count_ = running_.size();
    waiting_count_ = waiting_.size();
  }

  void run() {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mu_);
        for (auto& job : incoming_) waiting_.push_back(std::move(job));
        incoming_.clear();
        waiting_count_ = waiting_.size();
      }
      admit();
      int still_running = 0;
      c_.multi_perform(multi_, &still_running);
      int left = 0;
      while (CURLMsg* m = c_.multi_info_read(multi_, &left)) {
        if (m->msg != CURLMSG_DONE) continue;
        CURL* h = m->easy_handle;
        const CURLcode rc = m->data.result;
        auto node = running_.extract(h);
        c_.multi_remove_handle(multi_, h);
        if (node.empty()) continue;
        std::unique_ptr<SendJob> job = std::move(node.mapped());
        if (auto result = finish_hop(*job, rc)) {
          finish(std::move(job), std::move(*result));
        } else {
          begin(std::move(job));  // a redirect keeps its place on the network
        }
      }
      admit();
      // Wakes for socket activity, curl's own timers, or a new request.
      c_.multi_poll(multi_, nullptr, 0, 1000, nullptr);
    }
  }

  const CurlApi& c_;
  CURLM* multi_ = nullptr;
  std::thread::id thread_id_;
  mutable std::mutex mu_;
  std::vector<std::unique_ptr<SendJob>> incoming_;
  std::size_t running_count_ = 0, waiting_count_ = 0;  // under mu_, for counts()
  // The loop's own.
  std::deque<std::unique_ptr<SendJob>> waiting_;
  std::unordered_map<CURL*, std::unique_ptr<SendJob>> running_;
};

}  // namespace

tl::expected<HttpClient, std::string> llm_http_client(const HttpLimits& limits) {
  const CurlApi* api = curl_api();
  if (!api) return tl::make_unexpected("The HTTP client could not be started: " + curl_load_failure() + ".");
  const CurlApi& c = *api;
  auto state = std::make_unique<HttpClientState>();
  state->handle.reset(c.easy_init());
  if (!state->handle) return tl::make_unexpected(std::string("The HTTP client could not be started."));
  state->limits = limits;
  CURL* h = state->handle.get();
  c.easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // Every encoding libcurl can decode; the size cap applies to decoded bytes.
  c.easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  c.easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed by the transfer thread (finish_hop), which
  // decides what each hop carries.
  c.easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // The transfers share one multi handle, and so its connection cache: each
  // request still gets a connection of its own, closed when it is done.
  c.easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
  c.easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
  return HttpClient(std::move(state));
}

void llm_send_async(HttpClient client, HttpRequest request, SendDone done) {
  auto job = std::make_unique<SendJob>(SendJob{.client = std::move(client), .request = std::move(request),
                                               .done = std::move(done)});
  for (const auto& header : job->request.headers) {
    if (!header_safe(header.value)) {
      SendResult failed = job->fail_with(std::string(kUnreachable) + "a request header holds a line break.");
      return finish(std::move(job), std::move(failed));
    }
  }
  job->deadline = std::chrono::steady_clock::now() + job->client.state().limits.timeout;
  job->first_origin = origin_of(job->request.url);
  job->url = job->request.url;
  job->post = job->request.method == "POST";
  job->body = job->request.json_body.value_or(std::string());
  TransferLoop::get().add(std::move(job));
}

TransferCounts transfer_counts() {
  if (!curl_api()) return {};
  return TransferLoop::get().counts();
}

SendResult llm_send(HttpClient& client, const HttpRequest& request) {
  if (TransferLoop::get().on_loop_thread()) {
    throw std::logic_error("llm_send waits for the transfer thread and cannot run on it");
  }
  auto answer = std::make_shared<std::promise<SendResult>>();
  auto future = answer->get_future();
  llm_send_async(std::move(client), request, [answer](SendResult r) { answer->set_value(std::move(r)); });
  return future.get();
}

}  // namespace zelto
