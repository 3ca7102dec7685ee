// Reading session files: opened without blocking, regular files only, read
// in pieces of bounded size.
#pragma once

#include <simdjson.h>
#include <tl/expected.hpp>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "util/file.hpp"

namespace zelto {

// Transcripts are read in pieces of this size, so that parsing many of them
// at once needs only a few pieces in memory, not whole files.
inline constexpr std::size_t kLinePiece = std::size_t{256} << 10;
// A line longer than this (without its line feed) is passed over unread: it
// would cost its size several times over in memory and holds no conversation
// worth that (a picture is a few MB).
inline constexpr std::size_t kMaxLineBytes = std::size_t{64} << 20;
// Of such a line, this many bytes at its start are kept and read as far as
// they go (stream_lines hands them on): more than any event keeps of a text.
inline constexpr std::size_t kLongLineHead = std::size_t{1} << 20;
// The largest session file read whole (the JSON documents of the chat
// sources): a larger one is refused rather than held in memory.
inline constexpr std::uint64_t kMaxWholeFileBytes = std::uint64_t{256} << 20;

// Lines longer than this are read by at most kLongLineReaders threads at
// once: a reading thread needs a buffer as long as its longest line so far,
// and eight threads each holding a line of tens of MB would hold them all at
// once. A thread whose buffer must grow past this takes a place first and
// keeps it until its file is read; a thread holding a place never waits for
// another, so none waits for ever. The lines held at once stay within
// kFreeLineBytes for every reading thread plus kLongLineReaders lines of at
// most kMaxLineBytes.
inline constexpr std::size_t kFreeLineBytes = std::size_t{8} << 20;
inline constexpr int kLongLineReaders = 2;

class LongLineReaders {
 public:
  explicit LongLineReaders(int most) : most_(most) {}
  // Waits for a place.
  void enter();
  void leave();
  // The most threads inside at once since the last reset_peak().
  int peak() const;
  int inside() const;
  void reset_peak();
  void set_most(int most);

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  int most_;
  int inside_ = 0;
  int peak_ = 0;
};

// The process's places, shared by every reading thread.
LongLineReaders& long_line_readers();

// What stream_lines hands on.
struct LineSink {
  // A run of complete lines, each ending in its line feed, followed by
  // simdjson::SIMDJSON_PADDING readable bytes; returning false stops.
  std::function<bool(std::string_view lines)> lines;
  // Bytes of a line longer than kMaxLineBytes (its line feed included), in
  // pieces, in file order. May be empty.
  std::function<void(std::string_view bytes)> skipped;
  // Such a line, once passed over: its first kLongLineHead bytes (not
  // padded) and its length without the line feed. Called after its bytes
  // went to `skipped`, also for a last line not ended by a line feed; not
  // for a line the reading's limit cut. May be empty.
  std::function<void(std::string_view head, std::uint64_t bytes)> long_line;
  // The unfinished last line (not ended by a line feed, possibly empty),
  // padded as above; not called when `lines` stopped the reading or when
  // the last line was too long.
  std::function<void(std::string_view tail)> tail;
};

// A sink that hands `line` each complete line (without its line feed) and a
// last line not ended by one; `line` returning false stops the reading.
LineSink line_by_line(std::function<bool(std::string_view)> line);

struct LineStreamResult {
  int error = 0;             // the error number of a failed read, else 0
  std::uint64_t bytes = 0;   // bytes read from the file
  std::size_t peak = 0;      // the largest buffer the reading needed
  // The reading stopped at its limit with bytes left in the file; the
  // unfinished line held then was not handed on (no tail), and
  // `cut_in_line` says it was a line too long that was being passed over
  // (part of it went to `skipped`).
  bool cut = false;
  bool cut_in_line = false;
};

// Reads `fd` from `offset` to its end in pieces of kLinePiece bytes and
// hands the lines to `sink`. Each byte is looked at for a line feed once,
// and memory stays within kMaxLineBytes plus a piece, whatever the file;
// a buffer longer than kFreeLineBytes is held only with a place among
// long_line_readers().
// Once `limit` bytes were read, it stops at the end of the piece that
// passed it.
LineStreamResult stream_lines(int fd, std::uint64_t offset, const LineSink& sink,
                              std::uint64_t limit = UINT64_MAX);

// The whole file, invalid UTF-8 sequences replaced by U+FFFD, followed by the
// padding the parser needs. Fails with the system's error text (also for a
// folder, a pipe or a device, which are never read), and with "File too
// large" past `limit` bytes.
tl::expected<simdjson::padded_string, std::string> read_file_text(const std::string& path,
                                                                  std::uint64_t limit);

// The whole file as it is, padded; the caller deals with invalid UTF-8.
tl::expected<simdjson::padded_string, std::string> read_file_bytes(const std::string& path,
                                                                   std::uint64_t limit);

// The same two readings of a file opened already (by a caller that checked
// what it opened), from its current position.
tl::expected<simdjson::padded_string, std::string> read_file_text(const RegularFile& file, std::uint64_t limit);
tl::expected<simdjson::padded_string, std::string> read_file_bytes(const RegularFile& file, std::uint64_t limit);

// Calls `line` with each line of the file as stored (without its line feed;
// not padded, not checked for UTF-8), reading the file in pieces, until
// `line` returns false. Lines longer than kMaxLineBytes are passed over.
// Fails with the system's error text when the file cannot be opened or read.
tl::expected<void, std::string> for_each_file_line(
    const std::string& path, const std::function<bool(std::string_view)>& line);

// Where the first line that starts at or after `from` starts: `from` when
// it is 0 or follows a line feed, else just past the next line feed; `size`
// when there is none before it. Reads from `from - 1` on in small pieces;
// `read` counts the bytes looked at.
std::uint64_t next_line_start(int fd, std::uint64_t from, std::uint64_t size, std::uint64_t& read);

// Bytes already read, made valid UTF-8 and padded.
simdjson::padded_string padded_text(std::string_view bytes);

}  // namespace zelto
