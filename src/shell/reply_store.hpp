// Large answers to the page, kept until the page fetches them.
//
// Handing the page an answer through the command channel turns the whole
// text into a script string on the main thread, which for a long session's
// detail (tens of MB) holds the panel for a good part of a second. An answer
// above kInlineAnswerBytes is therefore kept here under a random name, the
// channel carries only that name, and the page fetches the text from the
// page's own scheme, which streams it to the page in pieces.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace zelto {

// Answers at most this long go through the channel itself.
inline constexpr std::size_t kInlineAnswerBytes = 256 * 1024;

class ReplyStore {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // An answer the page has not fetched after `keep` is dropped (a page
  // reloaded meanwhile never asks for it).
  explicit ReplyStore(std::chrono::milliseconds keep = std::chrono::minutes(2),
                      Clock clock = std::chrono::steady_clock::now);

  // Keeps `text` and answers its name: 32 hexadecimal digits from the
  // system's random source, so that no other content can guess it.
  std::string put(std::shared_ptr<const std::string> text);
  // The text kept under `name`, given once; null for a name unknown, taken
  // already or dropped. Any thread.
  std::shared_ptr<const std::string> take(std::string_view name);
  // How many answers wait.
  std::size_t waiting() const;

 private:
  struct Kept {
    std::shared_ptr<const std::string> text;
    std::chrono::steady_clock::time_point at;
  };
  void drop_stale(std::chrono::steady_clock::time_point now);

  std::chrono::milliseconds keep_;
  Clock clock_;
  mutable std::mutex mu_;
  std::map<std::string, Kept, std::less<>> kept_;
};

// The envelope the channel carries for an answer kept under `name`.
std::string reply_reference_envelope(std::string_view name);

}  // namespace zelto
