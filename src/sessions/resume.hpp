// Resumed reading of JSON Lines transcripts: a transcript is read with its
// source's line reader, and the reader is kept as it stood after the last
// complete line together with marks that recognise the same file (device,
// inode, its first bytes and the bytes before the point reached). When the
// file only grew since, the next reading goes on from there and reads the
// new bytes alone; otherwise it starts again from the beginning.
#pragma once

#include <sys/types.h>
#include <tl/expected.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/readers/model.hpp"
#include "sessions/readers/file_text.hpp"
#include "sessions/readers/lines_reader.hpp"
#include "util/digest.hpp"
#include "util/owned_shared.hpp"

namespace zelto {

// How many bytes at the start of a file and before the point where reading
// stopped are compared to decide that the file only grew.
inline constexpr std::size_t kResumeWindow = 4096;

// The lines of a transcript that hold pictures, noted while a reading reads
// it, so that its pictures are saved later from those lines alone: each
// line's place in the file and, for each of its pictures, the file extension
// it is saved with and the digest of its bytes, in file order. Lines are
// noted until `pictures` reaches kPicturesBeforeStop (the line that reaches
// it noted whole), as the pictures are taken.
struct NotedPicture {
  std::string_view extension;  // picture_extension's names
  ContentDigest digest{};
};
struct PictureLine {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;  // without its line feed
  std::vector<NotedPicture> pictures;
};
struct PictureLines {
  std::vector<PictureLine> lines;
  std::size_t pictures = 0;
};
// The pictures a transcript line holds (none: it holds no picture), as its
// source's picture collector takes them.
using PictureFinder = std::function<std::vector<NotedPicture>(std::string_view line)>;

// What it takes to resume a transcript that grew: the reader as it
// stood after the last complete line, and marks to recognise the same file.
struct Resume {
  dev_t dev = 0;
  ino_t ino = 0;
  std::uint64_t offset = 0;  // bytes of complete lines read (or passed over)
  // The file's size and its modification and change times when it was
  // opened: a file of the same size whose times moved was edited in place,
  // not appended to, and is read again from its start.
  std::uint64_t size = 0;
  struct timespec modified {};
  struct timespec changed {};
  std::string head;          // the file's first bytes (up to kResumeWindow)
  std::string before;        // the bytes just before `offset` (up to kResumeWindow)
  // Bytes of the file passed over unread by this reading and the ones it
  // went on from (see read_span).
  std::uint64_t skipped = 0;
  // The reader lent its events to the session this reading gave (moved
  // out, not copied): they are in LastReading::session beside it.
  bool lent = false;
  std::unique_ptr<LinesReader> reader;
  // The picture lines of the complete lines read so far (a reading given a
  // PictureFinder).
  PictureLines pictures;

  // Bytes read past: the marks follow them.
  void consumed(std::string_view bytes);
  // Reading goes on at `to`, a line's start past `offset`: the bytes before
  // it are read again for the marks.
  void jumped(int fd, std::uint64_t to);
};

// How one reading bounded to `limit` bytes reads a file of `size` bytes from
// `start`. When the rest fits, it is read on as far as the bound. When it
// does not, the reading keeps the session's start and its end, which the
// hand-off needs most: a first reading reads `head` bytes (a quarter of the
// bound: the first requests), then passes over to the first line at or
// after `tail_from` and reads on to the end (the rest of the bound); a
// reading that goes on from an earlier one passes over at once.
struct ReadSpan {
  bool passes_over = false;
  std::uint64_t head = 0;
  std::uint64_t tail_from = 0;
};
ReadSpan read_span(std::uint64_t start, std::uint64_t size, std::uint64_t limit);

// The last reading of a session as its owner keeps it: the session it gave,
// shared read-only with whoever asked for it, and where the next reading
// goes on from (sources read by lines). The two stay together, since the
// reader may have lent its events to the session (Resume::lent).
struct LastReading {
  OwnedShared<ParsedSession> session;
  std::unique_ptr<Resume> resume;

  explicit operator bool() const { return static_cast<bool>(session); }
};

// One reading of a transcript by lines.
struct LinesResult {
  // The session, with the note "incomplete: 1.0 GiB of 32.0 GiB read" in
  // its listing when the reading read only part of the file.
  tl::expected<ParsedSession, std::string> session = tl::make_unexpected(std::string());
  // Where a later reading goes on from; lent its events to `session`.
  std::unique_ptr<Resume> resume;
  bool resumed = false;  // went on from the last reading
  // The session's lasting events: its leading events that come from
  // complete lines, which a reading that goes on from here keeps as they
  // are (an unfinished last line that reads whole gives the others).
  std::size_t lasting_events = 0;
  LineStreamResult read;
  // With a PictureFinder: the lines read that hold pictures, the
  // unfinished last line among them when it holds some.
  std::shared_ptr<const PictureLines> pictures;
};

// Reads a JSON Lines transcript with `new_reader`, or goes on from `last`
// when the file is the same one and only grew since (or is untouched) and
// the reader is of the same kind. Going on takes the reader and the marks
// out of `last`, and the events the reader lent back from last.session:
// moved when no one else holds that session (it is then empty), else
// copied. What the reading did not use stays in `last`, so that a reading
// that fails leaves the last one as it was (or empty). One reading reads at
// most `limit` bytes (and the rest of the piece that passed it); a reading
// cut so is returned as far as it read, its last unfinished line left for a
// later reading. With `find_pictures`, the lines read that hold pictures are
// noted (LinesResult::pictures); only lines that hold the text `"image` are
// given to it.
LinesResult read_lines(const std::filesystem::path& path, std::unique_ptr<LinesReader> new_reader,
                       LastReading& last, std::uint64_t limit = UINT64_MAX,
                       const PictureFinder& find_pictures = {});

// Reads `n` bytes of `fd` at `at`; false when the file ends before or a read
// fails.
bool read_exact(int fd, char* out, std::size_t n, std::uint64_t at);

// The summary's note on a transcript read only in part: how far of how much
// ("incomplete: 0.6 MiB of 1.0 GiB read").
std::string read_in_part(std::uint64_t reached, std::uint64_t size);

}  // namespace zelto
