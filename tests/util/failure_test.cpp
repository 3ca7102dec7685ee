/*
 * Checks that run_or_fail runs a step and hands anything it throws to the callback as one
 * sentence. A standard exception gets a generic prefix plus its message, a SentenceError passes
 * its own text, and any other thrown value gets the bare generic sentence.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "util/failure.hpp"

namespace zelto {
namespace {

TEST(Failure, WhatIsThrownBecomesOneSentence) {
  struct Case {
    std::string label;
    std::function<void()> step;
    std::vector<std::string> sentences;  // what `failed` was given, in order
  };
  const std::vector<Case> cases = {
      {"done", [] {}, {}},
      {"exception", [] { throw std::runtime_error("disk full"); }, {"Something went wrong in Zelto: disk full"}},
      {"sentence", [] { throw SentenceError("The key is empty."); }, {"The key is empty."}},
      {"anything else", [] { throw 42; }, {"Something went wrong in Zelto."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::string> got;
    // A step that returns normally never calls the callback.
    run_or_fail(c.step, [&](std::string sentence) { got.push_back(std::move(sentence)); });
    EXPECT_EQ(got, c.sentences);
  }
  // A null exception pointer also maps to the bare generic sentence.
  EXPECT_EQ(failure_sentence(nullptr), "Something went wrong in Zelto.");
}

}  // namespace
}  // namespace zelto
