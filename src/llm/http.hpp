// The one HTTP client set-up and send routine for every AI provider request:
// the overall time limit, the answer size cap, redirects that keep a key on
// its own host, and the turning of every failure into the user's sentence.
#pragma once

#include <tl/expected.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace zelto {

struct HttpHeader {
  std::string name;
  std::string value;
  // The header carries the provider key: it is sent only to the origin the
  // request was addressed to, never after a redirect to another one.
  bool carries_key = false;
};

struct HttpRequest {
  std::string method;  // "GET" or "POST"
  std::string url;
  std::vector<HttpHeader> headers;
  std::optional<std::string> json_body;  // POST only, sent as application/json
  // The key the request carries; it is blanked out of any failure sentence.
  std::optional<std::string> key;
};

struct HttpLimits {
  // Covers waiting for a turn on the network (kTransfersAtOnce),
  // connecting, sending, waiting and reading, redirects included.
  std::chrono::milliseconds timeout{300'000};
  // The largest answer body read (after decompression).
  std::size_t max_answer_bytes = 32u << 20;
  int max_redirects = 10;
};

struct HttpClientState;

// One request's client. Not shared between requests: no connection outlives it.
class HttpClient {
 public:
  HttpClient(std::unique_ptr<HttpClientState> state);
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();
  HttpClientState& state() { return *state_; }

 private:
  std::unique_ptr<HttpClientState> state_;
};

// A new client with the given limits, or the client's failure text.
tl::expected<HttpClient, std::string> llm_http_client(const HttpLimits& limits = {});

// Why a request failed: the sentence the user reads, and whether the
// provider itself refused the request (a failure status) with what it said
// then. The provider's key is blanked out of both texts.
struct SendFailure {
  std::string sentence;
  bool refused = false;
  std::string provider_says;  // as the sentence quotes it; empty unless refused
};

using SendResult = tl::expected<Json, SendFailure>;
using SendDone = std::function<void(SendResult)>;

// Sends the request and passes the JSON of a 2xx answer (null when the
// body is not JSON), or the failure, to `done`, exactly once.
// Returns at once: one transfer thread drives every request (libcurl's multi
// interface), so a request waiting on the network holds no thread of its
// own. `done` runs on that thread, or on the caller's when the request fails
// before it is sent; it must not wait for another request.
void llm_send_async(HttpClient client, HttpRequest request, SendDone done);

// At most this many requests are on the network at once; the others wait
// their turn in order, their time limit running. Each answer is capped
// (HttpLimits::max_answer_bytes, 32 MiB by default), so the answers being
// read hold at most this many caps together, however many calls are made.
inline constexpr std::size_t kTransfersAtOnce = 4;

// The requests now on the network and those waiting their turn.
struct TransferCounts {
  std::size_t running = 0;
  std::size_t waiting = 0;
};
TransferCounts transfer_counts();

// llm_send_async, waited for (the client is used up). Never call it on the
// transfer thread, that is from a `done`.
SendResult llm_send(HttpClient& client, const HttpRequest& request);

// The standard reason phrase of a status code; empty when it has none.
std::string_view reason_phrase(long status);
// "404 Not Found", or "599 <unknown status code>".
std::string status_text(long status);
// The failure sentence for a non-2xx answer with this body text.
std::string status_failure(long status, std::string_view body_text);

// What a provider says (an error message, a reason), as a sentence quotes
// it: at most kProviderTextChars characters, "…" appended when cut. A
// provider's message can be megabytes long; the sentence reaches the page.
inline constexpr std::size_t kProviderTextChars = 300;
std::string provider_text(std::string_view text);

inline constexpr std::string_view kTooSlow = "The AI took too long to answer.";
inline constexpr std::string_view kUnreachable = "Could not reach the AI service: ";
inline constexpr std::string_view kTooLarge =
    "The AI service's answer was too large to read, so Zelto stopped reading it.";
// A success whose body stopped before its end; the transfer's own words follow.
inline constexpr std::string_view kBrokeOff = "The AI service's answer broke off before it was complete";

}  // namespace zelto
