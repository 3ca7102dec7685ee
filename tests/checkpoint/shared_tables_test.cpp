// The tables the back end shares with the page, judged on the page's cases:
// what names a usage or context limit (the readers' phrases and the brief's
// limit notices, from web/src/lib/limitPhrases.json), and the credentials
// the brief masks by their shapes (briefWords.json).
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace zelto
