// The tables the back end shares with the page, judged on the page's cases:
// what names a usage or context limit (the readers' phrases and the brief's
// limit notices, from web/src/lib/limitPhrases.json), and the credentials
// the brief masks by their shapes (briefWords.json).
#include <gtest/gtest.h>

#include <string>

#include "activity/secret.hpp"
#include "checkpoint/brief.hpp"
#include "checkpoint/brief_words.hpp"
#include "context/temp_dir.hpp"
#include "sessions/readers/model.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace zelto {
namespace {

TEST(LimitPhrases, CasesOfThePage) {
  const Json cases = Json::parse(test::read_file(std::string(ZELTO_FIXTURE_DIR) + "/limit-cases.json")).at("cases");
  ASSERT_FALSE(cases.empty());
  for (const Json& c : cases) {
    const std::string text = c.at("text").get<std::string>();
    EXPECT_EQ(has_limit_phrase(to_lower(text)), c.at("phrase").get<bool>()) << text;
    EXPECT_EQ(brief_words::is_limit_notice(text), c.at("notice").get<bool>()) << text;
    EXPECT_EQ(brief_words::is_notice_text(text), c.at("form").get<bool>()) << text;
  }
}

// The file the build compiled in is read whole: every phrase is a lower-case
// text (the readers look for it in lower-cased text) and aider's own list is
// there beside the shared one.
TEST(LimitPhrases, TheCompiledTable) {
  const LimitPhrases& p = limit_phrases();
  ASSERT_FALSE(p.shared.empty());
  EXPECT_FALSE(p.aider.empty());
  for (const auto& list : {p.shared, p.aider}) {
    for (const std::string& phrase : list) {
      EXPECT_FALSE(phrase.empty());
      EXPECT_EQ(to_lower(phrase), phrase);
    }
  }
}

// Each published start of a credential has a shape that masks its example
// whole, as the page's test of the same examples asks.
TEST(SecretShapes, EveryPublishedStart) {
  const Json examples = Json::parse(test::read_file(std::string(ZELTO_FIXTURE_DIR) + "/token-examples.json")).at("examples");
  ASSERT_FALSE(examples.empty());
  for (const auto& [start, token] : examples.items()) {
    const brief_words::Redaction r = brief_words::redact_secrets("the key is " + token.get<std::string>() + " for staging");
    EXPECT_EQ(r.count, 1u) << start;
    EXPECT_EQ(r.text.find(token.get<std::string>().substr(start.size(), 8)), std::string::npos) << start;
  }
}

// The words that name a secret's key are written once, in the shared table:
// the activity history hides a text with a word of its "text" row and "=" or
// ":"; the brief masks a value assigned to a key named by any row, and the
// page's assigned-secret shape names the "text" and "shape" rows.
TEST(SecretKeyWords, OneTableForTheActivityAndBothBriefs) {
  const Json table = Json::parse(test::read_file(std::string(ZELTO_FIXTURE_DIR) + "/../../../web/src/lib/briefWords.json"));
  const Json& rows = table.at("secretKeyWords");
  ASSERT_FALSE(rows.at("text").empty());
  for (const Json& w : rows.at("text")) {
    const std::string word = w.get<std::string>();
    EXPECT_TRUE(looks_like_secret("the " + word + ": hunter2")) << word;
    EXPECT_FALSE(looks_like_secret("the " + word + " field")) << word;
  }
  for (const char* row : {"text", "shape", "label"}) {
    for (const Json& w : rows.at(row)) {
      const std::string word = w.get<std::string>();
      EXPECT_EQ(mask_secrets("export MY_" + word + "=Zq81xLw03kPb"), "export [REDACTED]") << word;
    }
  }
  for (const char* row : {"text", "shape"}) {
    for (const Json& w : rows.at(row)) {
      const std::string word = w.get<std::string>();
      EXPECT_EQ(brief_words::redact_secrets(word + "=Zq81xLw03kPb").count, 1u) << word;
    }
  }
  // "token" labels a value for the brief's own mask, not the page's shape.
  EXPECT_EQ(brief_words::redact_secrets("token=Zq81xLw03kPb").count, 0u);
  EXPECT_FALSE(looks_like_secret("max_tokens: 4096"));
}

}  // namespace
}  // namespace zelto
