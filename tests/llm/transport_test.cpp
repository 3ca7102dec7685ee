// The HTTP transport against a fake server: status sentences, malformed and
// compressed bodies, time-outs, unreachable servers, the answer size cap and
// redirects that must not carry a key to another host.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "llm/http.hpp"
#include "llm/llm_fixture.hpp"
#include "support/eventually.hpp"

namespace zelto {
namespace {

using test::eventually;
using test::FakeAnswer;
using test::FakeProvider;
using test::Recorded;

// Builds a client with the given limits and sends one GET. Both failures, a client that could not
// be made and a send that failed, become a plain string. Tests can then compare the user-facing
// sentence directly, and on success get the parsed Json.
tl::expected<Json, std::string> get(const std::string& url, HttpLimits limits = {}) {
  auto client = llm_http_client(limits);
  if (!client) return tl::make_unexpected(client.error());
  HttpRequest r;
  r.method = "GET";
  r.url = url;
  auto sent = llm_send(*client, r);
  // Only the sentence of the send error is kept, since that is the text the tests compare.
  if (!sent) return tl::make_unexpected(sent.error().sentence);
  return std::move(*sent);
}

// The text is the code followed by its reason phrase. Codes missing from the table, such as 529
// and 499, get "<unknown status code>" rather than a guessed phrase.
TEST(LlmReasonPhrase, StandardCodesAndUnknownOnes) {
  const std::vector<std::pair<long, std::string>> cases = {
      {200, "200 OK"},
      {400, "400 Bad Request"},
      {401, "401 Unauthorized"},
      {403, "403 Forbidden"},
      {404, "404 Not Found"},
      {418, "418 I'm a teapot"},
      {429, "429 Too Many Requests"},
      {500, "500 Internal Server Error"},
      {502, "502 Bad Gateway"},
      {503, "503 Service Unavailable"},
      {529, "529 <unknown status code>"},
      {499, "499 <unknown status code>"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(status_text(code), text);
}

// 401 and 403 become the rejected-key sentence, 404 the not-found one and 429 the rate-limit one.
// Every other status reads "code reason: detail". The detail is the nested error.message when it
// is a string, even an empty one; else error as a plain string; else the top-level message; else
// the raw body.
TEST(LlmTransport, TurnsEveryStatusIntoItsSentence) {
  FakeProvider server;
  // The page is padded and then cut to exactly 1000 characters. The 500 case wraps it in white
  // space, which must be trimmed before the 300-character cut, since the expected detail is
  // page.substr(0, 300) followed by "…".
  std::string page = "<html>";
  while (page.size() < 1000) page += "<p>Server error</p>";
  page.resize(1000);
  struct Case {
    int status;
    std::string body;
    std::string error;
  };
  const std::vector<Case> cases = {
      {401, R"({"error":{"type":"auth","message":"invalid x-api-key"}})",
       "The key was rejected (401 Unauthorized). invalid x-api-key"},
      {403, R"({"error":{"message":"forbidden here"}})", "The key was rejected (403 Forbidden). forbidden here"},
      {404, "", "Model or address not found (404 Not Found). "},
      {429, R"({"message":"slow down"})", "Rate limited or out of credit (429 Too Many Requests). slow down"},
      {500, "\n  " + page + "  \n", "500 Internal Server Error: " + page.substr(0, 300) + "…"},
      {400, R"({"error":"plain text error"})", "400 Bad Request: plain text error"},
      {400, R"({"error":{"message":"inner"},"message":"outer"})", "400 Bad Request: inner"},
      {400, R"({"error":{"message":""},"message":"outer"})", "400 Bad Request: "},
      {400, R"({"error":{"code":1},"message":"outer"})", "400 Bad Request: outer"},
      {529, "Overloaded", "529 <unknown status code>: Overloaded"},
      {302, "", "302 Found: "},  // a redirect without a Location is an ordinary failure
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // One server serves every case, and each answer() replaces the previous one.
    server.answer(c.status, c.body);
    auto got = get(server.origin() + "/x");
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), c.error);
  }
}

// Any 2xx body must parse as a single JSON document. Bodies that do not parse, text after the
// document, an empty body and a 204 all give null rather than an error. A gzip body is decoded
// before parsing, and invalid UTF-8 is replaced by U+FFFD.
TEST(LlmTransport, SuccessBodiesAreJsonOrNull) {
  FakeProvider server;
  struct Case {
    FakeAnswer answer;
    Json value;
  };
  const std::vector<Case> cases = {
      {{200, " {\"a\":[1,2]} \n"}, Json{{"a", {1, 2}}}},
      {{201, "\"text\""}, Json("text")},
      {{200, "not json"}, Json(nullptr)},
      {{200, "{\"a\":1} trailing"}, Json(nullptr)},
      {{200, ""}, Json(nullptr)},
      {{204, ""}, Json(nullptr)},
      {{200, "{\"t\":\"caf\xC3\xA9\"}", {}, /*gzip=*/true}, Json{{"t", "café"}}},
      {{200, "{\"t\":\"\xFF\"}"}, Json{{"t", "\xEF\xBF\xBD"}}},  // invalid UTF-8 read as U+FFFD
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer.body);
    // The handler copies the case's answer, so it holds its own FakeAnswer rather than a reference
    // into the vector.
    server.answer([a = c.answer](const Recorded&) { return a; });
    auto got = get(server.origin() + "/x");
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(*got, c.value);
  }
  const auto sent = server.requests();
  // The first recorded request shows what the client sends on every GET: an accept-encoding
  // header, so compressed answers are asked for, and no user-agent.
  EXPECT_TRUE(sent.at(0).header("accept-encoding")) << "compressed answers are accepted";
  EXPECT_FALSE(sent.at(0).header("user-agent"));
}

// On an error status a body that breaks off part way through is dropped. The sentence ends with an
// empty detail rather than a fragment of JSON.
TEST(LlmTransport, BodyCutAfterTheStatusCountsAsEmpty) {
  FakeProvider server;
  server.answer([](const Recorded&) {
    return FakeAnswer{500, R"({"error":{"message":"this part never arrives whole"}})", {}, false, false, true};
  });
  auto got = get(server.origin() + "/x");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "500 Internal Server Error: ");
}

// On a success status the same break is a failure, not a partial result. The error is kBrokeOff
// followed by a reason in parentheses.
TEST(LlmTransport, SuccessCutOffMidBodyFails) {
  FakeProvider server;
  server.answer([](const Recorded&) {
    return FakeAnswer{200, R"({"choices":[{"message":{"content":"half of it"}}]})", {}, false, false, true};
  });
  auto got = get(server.origin() + "/x");
  ASSERT_FALSE(got.has_value()) << "a cut-off answer was taken as a success";
  // Only the frame is checked, because the reason inside the parentheses comes from the transport
  // and is not fixed here.
  EXPECT_TRUE(got.error().starts_with(std::string(kBrokeOff) + " (")) << got.error();
  EXPECT_TRUE(got.error().ends_with(").")) << got.error();
}

TEST(LlmTransport, SlowAnswerFailsWithTheTimeOutSentence) {
  FakeProvider server;
  // The answer never comes. The 300 ms limit turns the wait into the fixed time-out sentence.
  server.answer([](const Recorded&) { return FakeAnswer{.hang = true}; });
  HttpLimits limits;
  limits.timeout = std::chrono::milliseconds(300);
  auto got = get(server.origin() + "/x", limits);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "The AI took too long to answer.");
}

// A refused connection, a URL that does not parse and a scheme other than http or https all give
// the same prefix. A non-empty reason must follow it.
TEST(LlmTransport, UnreachableAndUnusableAddresses) {
  const std::vector<std::string> urls = {
      "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/v1/models",
      " http://127.0.0.1/v1/models",  // surrounding white space is kept, so it does not parse
      "file:///etc/passwd",           // only http and https are spoken
      "gopher://127.0.0.1/",
  };
  for (const auto& url : urls) {
    SCOPED_TRACE(url);
    auto got = get(url);
    ASSERT_FALSE(got.has_value());
    EXPECT_TRUE(got.error().starts_with("Could not reach the AI service: ")) << got.error();
    EXPECT_GT(got.error().size(), std::string("Could not reach the AI service: ").size());
  }
}

// The cap counts decoded bytes and holds for error statuses as well. A body of exactly the cap
// still fits.
TEST(LlmTransport, AnswersAreCappedInSize) {
  FakeProvider server;
  HttpLimits limits;
  limits.max_answer_bytes = 64 * 1024;
  struct Case {
    std::string label;
    FakeAnswer answer;
    bool fits;
  };
  // 100 KiB of x plus two quotes is well past the 64 KiB cap.
  const std::string big = "\"" + std::string(100 * 1024, 'x') + "\"";
  // 8 MiB of spaces is tiny once gzip compresses it on the wire. Only counting the decoded bytes
  // can reject it.
  const std::string bomb = "\"" + std::string(8 << 20, ' ') + "\"";  // 8 MiB that gzip makes tiny
  // 65534 y plus two quotes is 65536 bytes, exactly 64 * 1024, so the cap is inclusive.
  const std::string fits = "\"" + std::string(64 * 1024 - 2, 'y') + "\"";
  const std::vector<Case> cases = {
      {"plain", {200, big}, false},
      {"error status", {500, big}, false},
      {"decompressed size counts", {200, bomb, {}, true}, false},
      {"exactly the cap", {200, fits}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    server.answer([a = c.answer](const Recorded&) { return a; });
    auto got = get(server.origin() + "/x", limits);
    if (c.fits) {
      EXPECT_TRUE(got.has_value());
    } else {
      ASSERT_FALSE(got.has_value());
      // The error-status case also gives kTooLarge rather than a status sentence, so the size
      // check wins over the status.
      EXPECT_EQ(got.error(), kTooLarge);
    }
  }
}

// Many large answers at once: only kTransfersAtOnce are read at a time, the
// others wait their turn and then get their whole answer.
TEST(LlmTransport, OnlyAFewTransfersRunAtOnce) {
  // The gate and the answer outlive the server, whose threads wait at the
  // gate; it opens when the test ends, however it ends.
  const std::string big = "\"" + std::string(1 << 20, 'b') + "\"";
  // State shared with the server's handler threads, always touched under mu. inside counts the
  // handlers being held at the gate, and peak is the largest value inside ever reached.
  std::mutex mu;
  std::condition_variable cv;
  bool open = false;
  int inside = 0, peak = 0;
  FakeProvider server;
  // OpenAtEnd is declared after server, so it is destroyed first. Its destructor opens the gate
  // before the server's destructor waits for its threads, even when an ASSERT leaves the test
  // early.
  struct OpenAtEnd {
    std::mutex& mu;
    std::condition_variable& cv;
    bool& open;
    ~OpenAtEnd() {
      {
        std::lock_guard<std::mutex> lock(mu);
        open = true;
      }
      cv.notify_all();
    }
  } open_at_end{mu, cv, open};
  // Each request raises inside, records the peak, then blocks until the gate opens. The number of
  // requests reaching the server at once is therefore visible in inside.
  server.answer([&](const Recorded&) {
    std::unique_lock<std::mutex> lock(mu);
    peak = std::max(peak, ++inside);
    cv.wait(lock, [&] { return open; });
    --inside;
    return FakeAnswer{200, big};
  });
  // Three calls more than the limit, so exactly three must queue.
  const std::size_t calls = kTransfersAtOnce + 3;
  // Shared with the callbacks, which may outlive a failed test.
  auto whole = std::make_shared<std::atomic<std::size_t>>(0);
  auto answered = std::make_shared<std::atomic<std::size_t>>(0);
  for (std::size_t i = 0; i < calls; ++i) {
    auto client = llm_http_client();
    ASSERT_TRUE(client.has_value());
    HttpRequest r;
    r.method = "GET";
    r.url = server.origin() + "/big";
    llm_send_async(std::move(*client), r, [whole, answered](SendResult got) {
      // Counts answers whose string is exactly 1 MiB, the whole body, including those that waited
      // in the queue first.
      if (got && got->is_string() && got->get_ref<const std::string&>().size() == (1u << 20)) ++*whole;
      ++*answered;
    });
  }
  // The server holds every request it gets: the first ones fill the network's
  // places and the rest wait inside Zelto, never reaching the server.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> lock(mu);
    const TransferCounts n = transfer_counts();
    return inside == static_cast<int>(kTransfersAtOnce) && n.waiting == calls - kTransfersAtOnce;
  })) << "the calls did not settle into " << kTransfersAtOnce << " running and the rest waiting";
  {
    std::lock_guard<std::mutex> lock(mu);
    EXPECT_EQ(inside, static_cast<int>(kTransfersAtOnce));
    // The gate opens under the lock, so no handler can miss the change between testing open and
    // waiting.
    open = true;
  }
  cv.notify_all();
  ASSERT_TRUE(eventually([&] { return *answered == calls; }));
  EXPECT_EQ(*whole, calls);
  EXPECT_EQ(peak, static_cast<int>(kTransfersAtOnce));
  // Every call reached the server in the end, so the queued ones were sent later rather than
  // dropped.
  EXPECT_EQ(server.requests().size(), calls);
  // Both counts return to zero once every transfer has finished.
  EXPECT_TRUE(eventually([] { return transfer_counts().running == 0 && transfer_counts().waiting == 0; }));
}

// Uses the fixture's server, ctx and req, and store_all_keys.
class LlmRedirect : public test::LlmProvider {};

// A 307 within the origin repeats the POST with its key. A 308 to another origin keeps the method
// and body but drops the key. A 302 after a POST to another origin continues as a GET without the
// authorization header.
TEST_F(LlmRedirect, KeyStaysOnItsOwnOrigin) {
  store_all_keys();
  FakeProvider elsewhere;
  elsewhere.answer([](const Recorded&) {
    // The body carries both answer shapes, so either provider's reply reads "moved".
    return FakeAnswer{200, R"({"content":[{"type":"text","text":"moved"}],"choices":[{"message":{"content":"moved"}}]})"};
  });
  const std::string away = elsewhere.origin();
  server.answer([away](const Recorded& r) {
    // A relative Location stays on the same origin, so the key may go with it.
    if (r.path() == "/v1/messages") return FakeAnswer{307, "", {{"Location", "/v1/messages-moved"}}};
    if (r.path() == "/v1/messages-moved") return FakeAnswer{308, "", {{"Location", away + "/final"}}};
    if (r.path() == "/v1/chat/completions") return FakeAnswer{302, "", {{"Location", away + "/chat"}}};
    return FakeAnswer{404, ""};
  });

  auto reply = llm_complete(ctx, req("anthropic", "m"));
  ASSERT_TRUE(reply.has_value()) << reply.error();
  EXPECT_EQ(reply->text, "moved");
  auto here = server.requests();
  // Two requests reach the first origin: the original one and its repeat after the 307.
  ASSERT_EQ(here.size(), 2u);
  // Within the origin the request is repeated whole, key included.
  EXPECT_EQ(here[1].method, "POST");
  EXPECT_EQ(here[1].body, here[0].body);
  test::expect_key_header(here[1], "x-api-key", test::kAnthropicKey);
  // On another origin it arrives without the key; 308 keeps the method and body.
  auto there = elsewhere.requests();
  ASSERT_EQ(there.size(), 1u);
  EXPECT_EQ(there[0].target, "/final");
  EXPECT_EQ(there[0].method, "POST");
  EXPECT_EQ(there[0].body, here[0].body);
  EXPECT_FALSE(there[0].header("x-api-key"));
  // Headers that are not the key still travel to the other origin.
  EXPECT_EQ(there[0].header("anthropic-version"), "2023-06-01");

  // The second provider's path hits the 302 branch and ends on the other server as its second
  // request.
  auto chat = llm_complete(ctx, req("openai", "m"));
  ASSERT_TRUE(chat.has_value()) << chat.error();
  there = elsewhere.requests();
  ASSERT_EQ(there.size(), 2u);
  EXPECT_FALSE(there[1].header("authorization"));
  EXPECT_EQ(there[1].method, "GET") << "a 302 after a POST continues as GET";
}

// Every answer redirects to /again on the same server. 11 requests means the first one plus ten
// redirects followed before the too-often sentence.
TEST_F(LlmRedirect, EndlessRedirectsFail) {
  server.answer([](const Recorded&) { return FakeAnswer{301, "", {{"Location", "/again"}}}; });
  auto got = get(server.origin() + "/start");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), "Could not reach the AI service: the server redirected the request too often.");
  EXPECT_EQ(server.requests().size(), 11u);
}

}  // namespace
}  // namespace zelto
