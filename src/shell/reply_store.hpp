// Large answers to the page, kept until the page fetches them.
//
// Handing the page an answer through the command channel turns the whole
// text into a script string on the main thread, which for a long session's
// detail (tens of MB) holds the panel for a good part of a second. An answer
// above kInlineAnswerBytes is therefore kept here under a random name, the
// channel carries only that name and the answer's length, and the page
// fetches the text from the page's own scheme one piece at a time, each
// piece asked for when the one before has arrived: everything the program
// sends the page travels in order, so an answer sent whole would hold every
// other command's answer behind it until the page had taken it all.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zelto {

// Answers at most this long go through the channel itself.
inline constexpr std::size_t kInlineAnswerBytes = 256 * 1024;
// One fetch of a kept answer gives at most this many bytes.
inline constexpr std::size_t kReplyPieceBytes = 1024 * 1024;

class ReplyStore {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Asks for the store's sweep() to be called once, after the given time
  // (the program sets a timer on its main loop). Called from any thread.
  using Arm = std::function<void(ReplyStore&, std::chrono::milliseconds)>;

  // An answer the page has not fetched after `keep` is dropped (a page
  // reloaded meanwhile never asks for it): on time when `arm` is given,
  // else when an answer is next put or taken.
  explicit ReplyStore(std::chrono::milliseconds keep = std::chrono::minutes(2),
                      Clock clock = std::chrono::steady_clock::now, Arm arm = {});

  // Keeps `text` and answers its name: 32 hexadecimal digits from the
  // system's random source, so that no other content can guess it.
  std::string put(std::shared_ptr<const std::string> text);
  // The text kept under `name`, given once; null for a name unknown, taken
  // already or dropped. Any thread.
  std::shared_ptr<const std::string> take(std::string_view name);
  // The next piece of the text kept under `name`: the bytes from `from`, at
  // most `most` (at least one) of them. The name is forgotten with the last
  // piece; each piece gives the rest of the answer its full time again.
  struct Piece {
    std::shared_ptr<const std::string> text;
    std::size_t from = 0;
    std::size_t size = 0;
  };
  std::optional<Piece> take_piece(std::string_view name, std::size_t most = kReplyPieceBytes);
  // How many answers wait.
  std::size_t waiting() const;
  // Drops the answers whose time is up and, while others wait, arms the
  // timer again for the oldest; answers how long until its time is up.
  std::optional<std::chrono::milliseconds> sweep();

 private:
  struct Kept {
    std::shared_ptr<const std::string> text;
    std::chrono::steady_clock::time_point at;  // put, or its last piece taken
    std::size_t given = 0;                     // bytes taken in pieces
  };
  void drop_stale(std::chrono::steady_clock::time_point now);
  // The time until the oldest kept answer is due; nothing when none wait.
  std::optional<std::chrono::milliseconds> next_due(std::chrono::steady_clock::time_point now) const;

  std::chrono::milliseconds keep_;
  Clock clock_;
  Arm arm_;
  mutable std::mutex mu_;
  std::map<std::string, Kept, std::less<>> kept_;
  bool armed_ = false;  // a sweep is due on the timer
};

// The envelope the channel carries for an answer of `bytes` bytes kept
// under `name`.
std::string reply_reference_envelope(std::string_view name, std::size_t bytes);

}  // namespace zelto
