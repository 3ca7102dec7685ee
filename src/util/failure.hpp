// What a step throws, turned into the sentence the user reads: one rule for
// the command bodies, the AI calls and the keyring calls alike.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace zelto {

// An error whose text is already the whole sentence the user reads (an
// argument that cannot be read, say): it is shown as it is.
struct SentenceError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

inline constexpr const char* kSomethingWentWrong = "Something went wrong in Zelto.";

// The sentence for a caught failure: a SentenceError's own text, "Something
// went wrong in Zelto: " and the text of another exception, and "Something
// went wrong in Zelto." for anything else.
inline std::string failure_sentence(const std::exception_ptr& failure) {
  if (!failure) return kSomethingWentWrong;
  try {
    std::rethrow_exception(failure);
  } catch (const SentenceError& e) {
    return e.what();
  } catch (const std::exception& e) {
    return std::string("Something went wrong in Zelto: ") + e.what();
  } catch (...) {
  }
  return kSomethingWentWrong;
}

// Runs `step`; when it throws, `failed` is called with the failure's
// sentence, after the exception was handled.
template <class Step, class Failed>
void run_or_fail(Step&& step, Failed&& failed) {
  std::exception_ptr thrown;
  try {
    std::forward<Step>(step)();
    return;
  } catch (...) {
    thrown = std::current_exception();
  }
  std::forward<Failed>(failed)(failure_sentence(thrown));
}

}  // namespace zelto
