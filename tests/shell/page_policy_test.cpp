/*
 * Tests the page-facing policy helpers: which URIs count as the packaged page, which addresses the
 * system opener may get, the exact content security policy, MIME types by file name, the call-id
 * format, and how answer_script embeds a reply envelope as a script string literal. Each
 * table-driven loop streams the input into the failure message so a failing case names itself.
 */
#include <gtest/gtest.h>

#include "shell/assets.hpp"
#include "shell/page_policy.hpp"
#include "util/json.hpp"

namespace zelto {
namespace {

TEST(PagePolicy, OnlyThePackagedPageIsOurs) {
  EXPECT_TRUE(is_packaged_uri("zelto://app/index.html"));
  EXPECT_TRUE(is_packaged_uri("zelto://app/assets/index.js"));
  EXPECT_FALSE(is_packaged_uri("zelto://other/index.html"));
  // The host must be exactly "app"; a longer host that starts with it is refused.
  EXPECT_FALSE(is_packaged_uri("zelto://app.evil/index.html"));
  // The scheme must begin the string, so a packaged URI embedded later is refused.
  EXPECT_FALSE(is_packaged_uri("https://zelto://app/"));
  EXPECT_FALSE(is_packaged_uri("about:blank"));
}

TEST(PagePolicy, TheUrlOpenerTakesWebMailAndPhoneAddressesOnly) {
  struct Case {
    const char* uri;
    bool ok;
  } cases[] = {
      {"https://example.com/", true},  {"HTTP://example.com", true},   {"mailto:a@example.com", true},
      {"tel:+4930123", true},          {"file:///etc/passwd", false},  {"javascript:alert(1)", false},
      {"zelto://app/index.html", false}, {"https:", false},            {"http:example.com", false},
      {"mailto:", false},              {"ftp://example.com", false},   {"", false},
      {"/usr/bin/xterm", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_openable_address(c.uri), c.ok) << c.uri;
}

TEST(PagePolicy, ThePolicyAllowsNoInlineScript) {
  // Exact string comparison, so any change to the policy must be mirrored here. script-src has no
  // 'unsafe-inline' while style-src does, and img-src admits the zelto-shot: scheme.
  EXPECT_EQ(content_security_policy(),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob: zelto-shot:; font-src 'self' data:; connect-src 'self'");
}

TEST(Mime, ExactTypesForThePagesFiles) {
  struct Case {
    const char* name;
    const char* mime;
  } cases[] = {
      {"/index.html", "text/html"},          {"/assets/index-x.js", "text/javascript"},
      {"/assets/index-x.css", "text/css"},   {"/logo.svg", "image/svg+xml"},
      {"/assets/f.woff2", "font/woff2"},     {"/assets/f.woff", "font/woff"},
      {"/a/B.PNG", "image/png"},             {"/README", "application/octet-stream"},
      {"/dir.v2/file", "application/octet-stream"},
  };
  // The extension match ignores case ("B.PNG"), and a dot in a directory name is not taken as an
  // extension. Unknown names fall back to application/octet-stream.
  for (const auto& c : cases) EXPECT_EQ(mime_for(c.name), c.mime) << c.name;
}

TEST(PagePolicy, CallIdsAreShortPlainNames) {
  // The last id is 11 + 26 + 26 + 1 = 64 characters and is accepted; the same with "xy" (65) is
  // refused below.
  for (const char* id : {"k3j9a-2b7x-1", "a", "0123456789-abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZx"})
    EXPECT_TRUE(is_call_id(id)) << id;
  for (const char* id : {"", "a\"b", "a);alert(1);(", "a b", "a\\b", "é", "a\u2028",
                         "0123456789-abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZxy"})
    EXPECT_FALSE(is_call_id(id)) << id;
}

TEST(PagePolicy, TheAnswerScriptHandsThePageTheEnvelopeAsItsText) {
  // The && guard means nothing is called when window.__ZELTO__ is absent. The id is passed as a
  // quoted first argument.
  const std::string prefix = "window.__ZELTO__&&window.__ZELTO__.__answer(\"id-1\",";
  const struct {
    std::string envelope;
    std::string text;  // what the page's script string holds
  } cases[] = {
      {R"({"ok":true,"value":[1,2]})", R"({"ok":true,"value":[1,2]})"},
      // Quotes, back slashes, line ends, a closing script tag, the line and
      // paragraph separators, and a key a script would take as a prototype.
      {"{\"ok\":true,\"value\":{\"__proto__\":\"a\\\"b\\\\c\\n</script>\xE2\x80\xA8\xE2\x80\xA9\"}}",
       "{\"ok\":true,\"value\":{\"__proto__\":\"a\\\"b\\\\c\\n</script>\xE2\x80\xA8\xE2\x80\xA9\"}}"},
      {"raw \n line\tend \x01", "raw \n line\tend \x01"},
      // Bytes that are not UTF-8 become U+FFFD.
      {"a\xFF\xFE" "b", "a\xEF\xBF\xBD\xEF\xBF\xBD" "b"},
  };
  for (const auto& c : cases) {
    const std::string script = answer_script("id-1", c.envelope);
    ASSERT_TRUE(script.starts_with(prefix)) << script;
    ASSERT_TRUE(script.ends_with(");")) << script;
    // Strips the prefix and the closing ");", leaving only the second argument's literal.
    const std::string literal = script.substr(prefix.size(), script.size() - prefix.size() - 2);
    // A JSON string is a script string of the same value.
    const auto parsed = Json::parse(literal, nullptr, false);
    ASSERT_TRUE(parsed.is_string()) << literal;
    EXPECT_EQ(parsed.get<std::string>(), c.text);
    // Nothing in the literal ends the string or the line early.
    EXPECT_EQ(literal.find('\n'), std::string::npos);
    EXPECT_EQ(literal.find('\r'), std::string::npos);
  }
}

}  // namespace
}  // namespace zelto
