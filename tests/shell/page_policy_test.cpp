#include <gtest/gtest.h>

#include "shell/assets.hpp"
#include "shell/page_policy.hpp"

namespace zelto {
namespace {

TEST(PagePolicy, OnlyThePackagedPageIsOurs) {
  EXPECT_TRUE(is_packaged_uri("zelto://app/index.html"));
  EXPECT_TRUE(is_packaged_uri("zelto://app/assets/index.js"));
  EXPECT_FALSE(is_packaged_uri("zelto://other/index.html"));
  EXPECT_FALSE(is_packaged_uri("zelto://app.evil/index.html"));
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
  for (const auto& c : cases) EXPECT_EQ(mime_for(c.name), c.mime) << c.name;
}

}  // namespace
}  // namespace zelto
