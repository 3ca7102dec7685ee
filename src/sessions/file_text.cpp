/*
 * Reads session files into simdjson padded buffers, either byte for byte or with invalid UTF-8
 * replaced, or streams them line by line without holding the whole file. Each reader opens through
 * open_regular_file, which turns an open failure into text. Read errors become errno text, and
 * EINTR is retried. The whole-file readers size the buffer from fstat and grow it when the file
 * turns out longer.
 */
#include "sessions/file_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "util/os_error.hpp"
#include "util/text.hpp"

namespace zelto {

tl::expected<RegularFile, std::string> open_regular_file(const std::string& path) {
  auto file = open_regular_nonblocking(path);
  if (!file) return tl::make_unexpected(open_error_text(file.error()));
  return std::move(*file);
}

tl::expected<simdjson::padded_string, std::string> read_file_bytes(const std::string& path) {
  auto file = open_regular_file(path);
  if (!file) return tl::make_unexpected(file.error());
  const int fd = file->fd();
  const struct stat& st = file->st();
  // Read straight into the padded buffer; a file that grew since fstat is
  // read to its end all the same.
  std::size_t capacity = static_cast<std::size_t>(st.st_size);
  simdjson::padded_string buf(capacity);
  std::size_t got = 0;
  for (;;) {
    // Example: fstat said 100 bytes but the file holds 150. After 100 bytes the probe reads 50,
    // capacity becomes 100*2+65536 = 65736 and got is 150. The next read returns 0 and ends the
    // loop. An empty file reaches the probe at once.
    if (got == capacity) {
      // Full: most often the end of the file. Look for more before growing.
      char probe[4096];
      ssize_t extra = ::read(fd, probe, sizeof probe);
      if (extra < 0 && errno == EINTR) continue;
      if (extra <= 0) {
        if (extra < 0) {
          const int err = errno;
          return tl::make_unexpected(errno_text(err));
        }
        break;
      }
      capacity = capacity * 2 + 65536;
      simdjson::padded_string bigger(capacity);
      std::memcpy(bigger.data(), buf.data(), got);
      std::memcpy(bigger.data() + got, probe, static_cast<std::size_t>(extra));
      got += static_cast<std::size_t>(extra);
      buf = std::move(bigger);
      continue;
    }
    const ssize_t n = ::read(fd, buf.data() + got, capacity - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      return tl::make_unexpected(errno_text(err));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Only an exact fill is returned without a copy; the 150 bytes of the example are copied into a
  // buffer of their own size.
  if (got == capacity) return buf;
  // The file was shorter than it said (or grew): keep exactly what was read.
  return simdjson::padded_string(buf.data(), got);
}

tl::expected<simdjson::padded_string, std::string> read_file_text(const std::string& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return bytes;
  const std::string_view view(bytes->data(), bytes->size());
  if (valid_utf8(view)) return bytes;
  return simdjson::padded_string(lossy_utf8(view));
}

tl::expected<void, std::string> for_each_file_line(
    const std::string& path, const std::function<bool(std::string_view)>& line) {
  constexpr std::size_t kChunk = std::size_t{4} << 20;
  auto file = open_regular_file(path);
  if (!file) return tl::make_unexpected(file.error());
  const int fd = file->fd();
  std::vector<char> buf;
  std::size_t len = 0;
  bool more = true;
  while (more) {
    // The front of the buffer holds the unfinished line left from the last read, so the buffer
    // grows to hold it plus a whole chunk; a line longer than one chunk keeps growing it.
    if (buf.size() < len + kChunk) buf.resize(len + kChunk);
    const ssize_t n = ::read(fd, buf.data() + len, kChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      return tl::make_unexpected(errno_text(err));
    }
    if (n == 0) {
      // A last line with no line feed is still passed and its answer ignored; an empty file calls
      // nothing.
      if (len > 0) line(std::string_view(buf.data(), len));
      break;
    }
    len += static_cast<std::size_t>(n);
    std::size_t start = 0;
    for (;;) {
      const void* nl = std::memchr(buf.data() + start, '\n', len - start);
      if (!nl) break;
      const std::size_t end = static_cast<const char*>(nl) - buf.data();
      if (!line(std::string_view(buf.data() + start, end - start))) {
        more = false;
        break;
      }
      start = end + 1;
    }
    // The unfinished tail moves to the front. After a false answer this still runs once before the
    // loop ends.
    std::memmove(buf.data(), buf.data() + start, len - start);
    len -= start;
  }
  return {};
}

simdjson::padded_string padded_text(std::string_view bytes) {
  if (valid_utf8(bytes)) return simdjson::padded_string(bytes);
  return simdjson::padded_string(lossy_utf8(bytes));
}

}  // namespace zelto
