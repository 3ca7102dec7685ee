#include "sessions/resume.hpp"

#include <fcntl.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <iterator>
#include <vector>
#include <optional>
#include <typeinfo>

#include "sessions/pictures.hpp"
#include "sessions/readers/dom_read.hpp"
#include "util/file.hpp"
#include "util/io.hpp"

namespace zelto {

void Resume::consumed(std::string_view bytes) {
  if (head.size() < kResumeWindow) head.append(bytes.substr(0, kResumeWindow - head.size()));
  if (bytes.size() >= kResumeWindow) {
    before.assign(bytes.substr(bytes.size() - kResumeWindow));
  } else {
    before.append(bytes);
    if (before.size() > kResumeWindow) before.erase(0, before.size() - kResumeWindow);
  }
  offset += bytes.size();
}

ReadSpan read_span(std::uint64_t start, std::uint64_t size, std::uint64_t limit) {
  ReadSpan span;
  if (start >= size || size - start <= limit) return span;
  span.passes_over = true;
  span.head = start == 0 ? limit / 4 : 0;
  span.tail_from = size - (limit - span.head);
  return span;
}

bool read_exact(int fd, char* out, std::size_t n, std::uint64_t at) {
  while (n > 0) {
    const ssize_t got = pread_some(fd, out, n, static_cast<off_t>(at));
    if (got <= 0) return false;
    out += got;
    n -= static_cast<std::size_t>(got);
    at += static_cast<std::uint64_t>(got);
  }
  return true;
}

namespace {

bool same_bytes(int fd, const std::string& expect, std::uint64_t at) {
  std::string got(expect.size(), '\0');
  return read_exact(fd, got.data(), got.size(), at) && got == expect;
}

bool ascii_blank(std::string_view s) {
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

}  // namespace

void Resume::jumped(int fd, std::uint64_t to) {
  const std::uint64_t from = to >= kResumeWindow ? to - kResumeWindow : 0;
  before.assign(static_cast<std::size_t>(to - from), '\0');
  if (!read_exact(fd, before.data(), before.size(), from)) before.clear();
  offset = to;
}

namespace {

bool same_kind(const LinesReader& a, const LinesReader& b) { return typeid(a) == typeid(b); }

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether the file may only have grown since `old` was taken: larger than it
// was, or untouched. One of the same size whose times moved was rewritten in
// place (a key redacted by hand), which the marks at its start and at the
// point reached would not see.
bool only_grew(const Resume& old, const struct stat& st) {
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size != old.size) return size > old.size;
  return same_time(old.modified, st.st_mtim) && same_time(old.changed, st.st_ctim);
}

template <class T>
void fit_with_room(std::vector<T>& items) {
  const std::size_t want = items.size() + items.size() / 8 + 16;
  if (items.capacity() <= want) return;
  std::vector<T> fitted;
  fitted.reserve(want);
  std::move(items.begin(), items.end(), std::back_inserter(fitted));
  items = std::move(fitted);
}

// Whether an unfinished last line could give anything: the readers pass over
// a line that is not JSON, which is what a line still being written is.
bool tail_may_count(std::string_view padded_tail) {
  std::string_view t = padded_tail;
  if (t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);  // a first line's byte-order mark
  bool counts = false;
  dom_read::parse_line(thread_parser(0), t, [&](const simdjson::dom::element&) { counts = true; });
  return counts;
}

// Notes the lines of `run` (complete lines, the first at `at` in the file)
// that hold pictures, while fewer than kPicturesBeforeStop were noted. Only a
// line holding the text `"image` is looked at, found by one search of the
// run, so a run without pictures costs that pass alone.
void note_pictures(std::string_view run, std::uint64_t at, const PictureFinder& find, PictureLines& noted) {
  static constexpr std::string_view kMark = "\"image";
  std::size_t from = 0;
  while (noted.pictures < kPicturesBeforeStop && from < run.size()) {
    const std::size_t pos = run.find(kMark, from);
    if (pos == std::string_view::npos) return;
    const std::size_t newline = pos == 0 ? std::string_view::npos : run.rfind('\n', pos - 1);
    const std::size_t begin = newline == std::string_view::npos ? 0 : newline + 1;
    std::size_t end = run.find('\n', pos);
    if (end == std::string_view::npos) end = run.size();
    std::vector<NotedPicture> pictures = find(run.substr(begin, end - begin));
    if (!pictures.empty()) {
      noted.pictures += pictures.size();
      noted.lines.push_back(PictureLine{at + begin, end - begin, std::move(pictures)});
    }
    from = end + 1;
  }
}

}  // namespace

std::string read_in_part(std::uint64_t reached, std::uint64_t size) {
  return "incomplete: " + bytes_text(reached) + " of " + bytes_text(size) + " read";
}

LinesResult read_lines(const std::filesystem::path& path, std::unique_ptr<LinesReader> new_reader,
                       LastReading& last, std::uint64_t limit, const PictureFinder& find_pictures) {
  LinesResult out;
  auto file = open_regular_nonblocking(path.string());
  if (!file) {
    out.session = tl::make_unexpected(open_error_text(file.error()));
    return out;
  }
  const int fd = file->fd();
  const struct stat& st = file->st();

  auto state = std::make_unique<Resume>();
  state->dev = st.st_dev;
  state->ino = st.st_ino;
  state->size = static_cast<std::uint64_t>(st.st_size);
  state->modified = st.st_mtim;
  state->changed = st.st_ctim;
  std::unique_ptr<LinesReader> reader = std::move(new_reader);
  const Resume* old = last.resume.get();
  // A reader that lent its events lent them to the session beside it.
  assert(!old || !old->lent || last.session);
  const bool can_resume =
      old && old->reader && same_kind(*old->reader, *reader) && old->dev == st.st_dev &&
      old->ino == st.st_ino && static_cast<std::uint64_t>(st.st_size) >= old->offset && only_grew(*old, st) &&
      (!old->lent || last.session) && same_bytes(fd, old->head, 0) &&
      same_bytes(fd, old->before, old->offset - old->before.size());
  if (can_resume) {
    reader = std::move(last.resume->reader);
    if (last.resume->lent) {
      if (last.session.sole()) {
        // No one else holds the last session: its events move back.
        reader->restore(last.session.take_or_copy());
      } else {
        reader->restore(*last.session);
      }
    }
    state->offset = old->offset;
    state->skipped = old->skipped;
    state->head = std::move(last.resume->head);
    state->before = std::move(last.resume->before);
    state->pictures = std::move(last.resume->pictures);
    out.resumed = true;
  }
  // The marks are used up either way: a reading that fails from here on
  // starts the next one from the beginning.
  last.resume.reset();

  std::optional<ParsedSession> with_tail;
  // The picture lines of an unfinished last line: given with this reading,
  // not kept for the next, which reads the line again once it is whole.
  PictureLines tail_pictures;
  LineSink sink;
  // The readers take lines as stored (the padding after them is in the
  // buffer) and replace invalid UTF-8 line by line, which gives what
  // replacing it in the whole file gives.
  sink.lines = [&](std::string_view run) {
    reader->feed(run, false);
    if (find_pictures) note_pictures(run, state->offset, find_pictures, state->pictures);
    state->consumed(run);
    return true;
  };
  sink.skipped = [&](std::string_view bytes) { state->consumed(bytes); };
  sink.long_line = [&](std::string_view head, std::uint64_t bytes) { reader->long_line(head, bytes); };
  sink.tail = [&](std::string_view tail) {
    if (find_pictures && !tail.empty()) {
      tail_pictures.pictures = state->pictures.pictures;
      note_pictures(tail, state->offset, find_pictures, tail_pictures);
    }
    if (ascii_blank(tail) || !tail_may_count(tail)) return;
    // An unfinished last line that reads as JSON is read into a copy, so
    // that the kept reader stops at the last complete line and reads it
    // again once it is whole.
    auto fork = reader->clone();
    const simdjson::padded_string fixed = padded_text(tail);
    fork->feed(std::string_view(fixed.data(), fixed.size()), true);
    with_tail = fork->take_result();
  };
  const std::uint64_t start = state->offset;
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  const ReadSpan span = read_span(start, size, limit);
  LineStreamResult read;
  std::uint64_t reached = start;
  if (!span.passes_over) {
    read = stream_lines(fd, start, sink, limit);
    reached = start + read.bytes;
  } else {
    // The start first, then on from a line's start near the end; the bytes
    // between are never read, and a note says where and how many.
    if (span.head > 0) read = stream_lines(fd, start, sink, span.head);
    reached = start + read.bytes;
    if (read.error == 0 && (span.head == 0 || read.cut)) {
      // The line the head stopped in was read but not handed on: reading
      // goes on from its start when the end begins before it.
      std::uint64_t looked = 0;
      const std::uint64_t search = std::max(state->offset, span.tail_from);
      const std::uint64_t from = next_line_start(fd, search, size, looked);
      if (search > reached) state->skipped += search - reached;
      if (from > state->offset) {
        reader->passed_over(from - state->offset);
        state->jumped(fd, from);
      }
      const std::uint64_t spent = read.bytes + looked;
      // The end as planned: from a line's start at or after `tail_from` on.
      const LineStreamResult tail = stream_lines(fd, from, sink, limit - span.head);
      read.error = tail.error;
      read.bytes = spent + tail.bytes;
      read.peak = std::max(read.peak, tail.peak);
      read.cut = tail.cut;
      read.cut_in_line = tail.cut_in_line;
      reached = from + tail.bytes;
    }
  }
  out.read = read;
  trim_thread_parsers();
  if (read.error != 0) {
    out.session = tl::make_unexpected(open_error_text(read.error));
    return out;
  }
  if (with_tail) {
    out.session = std::move(*with_tail);
    out.lasting_events = reader->events_held();
    state->lent = false;
  } else {
    out.session = reader->take_result();
    out.lasting_events = out.session->events.size();
    state->lent = true;
  }
  // A file read only in part says so in its summary.
  if (read.cut || state->skipped != 0) out.session->summary.listing = read_in_part(reached - state->skipped, size);
  if (!out.resumed) {
    // A first read keeps what it holds and an eighth more, not the up to
    // twice as much that growing by doubling leaves: the lines a live
    // session appends next then fit without moving every event.
    fit_with_room(out.session->events);
    fit_with_room(out.session->usage_samples);
    fit_with_room(out.session->prompt_times);
  }
  if (find_pictures) {
    auto pictures = std::make_shared<PictureLines>(state->pictures);
    for (auto& line : tail_pictures.lines) pictures->lines.push_back(std::move(line));
    pictures->pictures = std::max(pictures->pictures, tail_pictures.pictures);
    out.pictures = std::move(pictures);
  }
  state->reader = std::move(reader);
  // Cut inside a line too long to read, the point reached is no line's
  // start to go on from: a later reading starts again.
  if (!read.cut_in_line) out.resume = std::move(state);
  return out;
}

}  // namespace zelto
