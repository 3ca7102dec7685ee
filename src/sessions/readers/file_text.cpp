#include "sessions/readers/file_text.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "util/file.hpp"
#include "util/io.hpp"
#include "util/text.hpp"

namespace zelto {

namespace {

std::string error_text(int err) { return open_error_text(err); }

}  // namespace

void LongLineReaders::enter() {
  std::unique_lock lock(mu_);
  cv_.wait(lock, [&] { return inside_ < most_; });
  peak_ = std::max(peak_, ++inside_);
}

void LongLineReaders::leave() {
  std::lock_guard lock(mu_);
  --inside_;
  cv_.notify_one();
}

int LongLineReaders::peak() const {
  std::lock_guard lock(mu_);
  return peak_;
}

int LongLineReaders::inside() const {
  std::lock_guard lock(mu_);
  return inside_;
}

void LongLineReaders::reset_peak() {
  std::lock_guard lock(mu_);
  peak_ = inside_;
}

void LongLineReaders::set_most(int most) {
  std::lock_guard lock(mu_);
  most_ = std::max(1, most);
  cv_.notify_all();
}

LongLineReaders& long_line_readers() {
  static LongLineReaders readers(kLongLineReaders);
  return readers;
}

LineStreamResult stream_lines(int fd, std::uint64_t offset, const LineSink& sink, std::uint64_t limit) {
  constexpr std::size_t kPad = simdjson::SIMDJSON_PADDING;
  constexpr std::size_t kBase = 2 * kLinePiece + kPad;
  // One read buffer per thread, kept between files: a fresh one for every
  // file would be zero-filled and page-faulted in again each time.
  thread_local std::unique_ptr<char[]> buf;
  thread_local std::size_t cap = 0;
  // A buffer longer than kFreeLineBytes is held only with a place among the
  // readers of long lines, left (and the buffer given back) however the
  // reading ends.
  struct GiveBack {
    std::unique_ptr<char[]>& buf;
    std::size_t& cap;
    bool entered = false;
    ~GiveBack() {
      if (entered) long_line_readers().leave();
      if (cap > kBase) {
        // Give back what one very long line took.
        buf.reset();
        cap = 0;
      }
    }
  } held{buf, cap};
  LineStreamResult out;
  std::size_t len = 0;      // bytes held: the start of an unfinished line
  std::size_t scanned = 0;  // of these, bytes known to hold no line feed
  bool skipping = false;    // inside a line that is too long
  off_t pos = static_cast<off_t>(std::min<std::uint64_t>(offset, INT64_MAX));
  bool stopped = false;
  // The start of the line being passed over, and its bytes so far.
  std::string long_head;
  std::uint64_t long_bytes = 0;
  // Passes over the first `n` held bytes, of which `line` belong to the line
  // (its line feed not counted).
  const auto skip = [&](std::size_t n, std::size_t line) {
    if (long_bytes == 0) long_head.assign(buf.get(), std::min(line, kLongLineHead));
    long_bytes += line;
    if (sink.skipped) sink.skipped(std::string_view(buf.get(), n));
    std::memmove(buf.get(), buf.get() + n, len - n);
    len -= n;
    scanned = 0;
  };
  // The line passed over ended.
  const auto long_line_done = [&] {
    if (sink.long_line) sink.long_line(long_head, long_bytes);
    std::string().swap(long_head);
    long_bytes = 0;
  };
  while (!stopped) {
    if (out.bytes >= limit) {
      // At the limit: cut when the file holds more.
      char probe;
      if (pread_some(fd, &probe, 1, pos) > 0) {
        out.cut = true;
        out.cut_in_line = skipping;
        break;
      }
    }
    if (cap < len + kLinePiece + kPad) {
      // Two pieces at first: the start of a line held over and a new piece
      // then fit without growing. Past that doubling, but never beyond what
      // the longest line read and one piece need (the bytes held never pass
      // kMaxLineBytes here).
      const std::size_t grown =
          std::max(2 * kLinePiece,
                   std::min(std::max(len + kLinePiece, cap * 2), kMaxLineBytes + kLinePiece)) +
          kPad;
      if (!held.entered && grown > kBase + kFreeLineBytes) {
        long_line_readers().enter();
        held.entered = true;
      }
      std::unique_ptr<char[]> bigger(new char[grown]);
      if (len) std::memcpy(bigger.get(), buf.get(), len);
      buf = std::move(bigger);
      cap = grown;
    }
    out.peak = std::max(out.peak, cap);
    const ssize_t n = pread_some(fd, buf.get() + len, kLinePiece, pos);
    if (n < 0) {
      out.error = errno;
      break;
    }
    if (n == 0) break;
    pos += n;
    len += static_cast<std::size_t>(n);
    out.bytes += static_cast<std::uint64_t>(n);
    std::memset(buf.get() + len, 0, kPad);
    // The held bytes begin a line: find where it ends, looking only at the
    // bytes not searched before.
    while (len > 0) {
      const void* nl = std::memchr(buf.get() + scanned, '\n', len - scanned);
      if (!nl) {
        scanned = len;
        if (skipping || len > kMaxLineBytes) {
          skipping = true;
          skip(len, len);
        }
        break;
      }
      const std::size_t first = static_cast<const char*>(nl) - buf.get();
      if (skipping || first > kMaxLineBytes) {
        skipping = false;
        skip(first + 1, first);
        long_line_done();
        continue;
      }
      // Every further line of the buffer is shorter than a piece.
      const void* last = ::memrchr(buf.get() + first, '\n', len - first);
      const std::size_t complete = static_cast<const char*>(last) - buf.get() + 1;
      // What follows the run in the buffer is readable: the padding.
      if (!sink.lines(std::string_view(buf.get(), complete))) {
        stopped = true;
        break;
      }
      std::memmove(buf.get(), buf.get() + complete, len - complete);
      len -= complete;
      scanned = len;
      std::memset(buf.get() + len, 0, kPad);
    }
  }
  if (out.error == 0 && !stopped && !out.cut) {
    if (skipping) {
      skip(len, len);
      long_line_done();
    } else if (sink.tail) {
      std::memset(buf.get() + len, 0, kPad);
      sink.tail(std::string_view(buf.get(), len));
    }
  }
  return out;
}

tl::expected<simdjson::padded_string, std::string> read_file_bytes(const std::string& path,
                                                                   std::uint64_t limit) {
  auto file = open_regular_nonblocking(path);
  if (!file) return tl::make_unexpected(error_text(file.error()));
  return read_file_bytes(*file, limit);
}

tl::expected<simdjson::padded_string, std::string> read_file_bytes(const RegularFile& file, std::uint64_t limit) {
  const int fd = file.fd();
  if (static_cast<std::uint64_t>(file.st().st_size) > limit) {
    return tl::make_unexpected(error_text(EFBIG));
  }
  // Read straight into the padded buffer; a file that grew since fstat is
  // read to its end all the same, up to the limit.
  std::size_t capacity = static_cast<std::size_t>(file.st().st_size);
  simdjson::padded_string buf(capacity);
  std::size_t got = 0;
  for (;;) {
    if (got == capacity) {
      // Full: most often the end of the file. Look for more before growing.
      char probe[4096];
      const ssize_t extra = read_some(fd, probe, sizeof probe);
      if (extra < 0) return tl::make_unexpected(error_text(errno));
      if (extra == 0) break;
      if (got + static_cast<std::size_t>(extra) > limit) return tl::make_unexpected(error_text(EFBIG));
      capacity = std::min<std::uint64_t>(capacity * 2 + 65536, limit);
      simdjson::padded_string bigger(capacity);
      std::memcpy(bigger.data(), buf.data(), got);
      std::memcpy(bigger.data() + got, probe, static_cast<std::size_t>(extra));
      got += static_cast<std::size_t>(extra);
      buf = std::move(bigger);
      continue;
    }
    const ssize_t n = read_some(fd, buf.data() + got, capacity - got);
    if (n < 0) return tl::make_unexpected(error_text(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got == capacity) return buf;
  // The file was shorter than it said (or grew): keep exactly what was read.
  return simdjson::padded_string(buf.data(), got);
}

namespace {

tl::expected<simdjson::padded_string, std::string> valid_text(tl::expected<simdjson::padded_string, std::string> bytes) {
  if (!bytes) return bytes;
  const std::string_view view(bytes->data(), bytes->size());
  if (valid_utf8(view)) return bytes;
  return simdjson::padded_string(lossy_utf8(view));
}

}  // namespace

tl::expected<simdjson::padded_string, std::string> read_file_text(const std::string& path,
                                                                  std::uint64_t limit) {
  return valid_text(read_file_bytes(path, limit));
}

tl::expected<simdjson::padded_string, std::string> read_file_text(const RegularFile& file, std::uint64_t limit) {
  return valid_text(read_file_bytes(file, limit));
}

LineSink line_by_line(std::function<bool(std::string_view)> line) {
  auto each = std::make_shared<std::function<bool(std::string_view)>>(std::move(line));
  LineSink sink;
  sink.lines = [each](std::string_view run) {
    std::size_t start = 0;
    while (start < run.size()) {
      const std::size_t end = run.find('\n', start);  // every run ends in one
      if (!(*each)(run.substr(start, end - start))) return false;
      start = end + 1;
    }
    return true;
  };
  sink.tail = [each](std::string_view rest) {
    if (!rest.empty()) (*each)(rest);
  };
  return sink;
}

tl::expected<void, std::string> for_each_file_line(
    const std::string& path, const std::function<bool(std::string_view)>& line) {
  auto file = open_regular_nonblocking(path);
  if (!file) return tl::make_unexpected(error_text(file.error()));
  const LineSink sink = line_by_line(line);
  if (const auto r = stream_lines(file->fd(), 0, sink); r.error != 0) {
    return tl::make_unexpected(error_text(r.error));
  }
  return {};
}

std::uint64_t next_line_start(int fd, std::uint64_t from, std::uint64_t size, std::uint64_t& read) {
  if (from == 0) return 0;
  const std::unique_ptr<char[]> piece(new char[kLinePiece]);
  std::uint64_t at = from - 1;
  while (at < size) {
    const ssize_t n = pread_some(fd, piece.get(), static_cast<std::size_t>(std::min<std::uint64_t>(kLinePiece, size - at)),
                                 static_cast<off_t>(at));
    if (n <= 0) break;
    read += static_cast<std::uint64_t>(n);
    if (const void* nl = std::memchr(piece.get(), '\n', static_cast<std::size_t>(n))) {
      return at + static_cast<std::uint64_t>(static_cast<const char*>(nl) - piece.get()) + 1;
    }
    at += static_cast<std::uint64_t>(n);
  }
  return size;
}

simdjson::padded_string padded_text(std::string_view bytes) {
  if (valid_utf8(bytes)) return simdjson::padded_string(bytes);
  return simdjson::padded_string(lossy_utf8(bytes));
}

}  // namespace zelto
