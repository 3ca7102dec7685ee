#include "sessions/pictures.hpp"

#include <simdjson.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <map>
#include <mutex>

#include "capture/png.hpp"
#include "sessions/readers/antigravity.hpp"
#include "sessions/readers/dom_read.hpp"
#include "sessions/readers/file_text.hpp"
#include "sessions/parse_cache.hpp"
#include "sessions/resume.hpp"
#include "util/file.hpp"
#include "sessions/scan.hpp"
#include "store/paths.hpp"
#include "store/store.hpp"
#include "util/digest.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace zelto {

using namespace dom_read;

namespace {

// At most this many Antigravity media files are taken.
constexpr std::size_t kMaxMediaFiles = 8;
// A media file larger than this is left out (a picture is a few MB).
constexpr std::uint64_t kMaxMediaBytes = std::uint64_t{64} << 20;

// A 64-bit FNV-1a hash.
std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t h = 1469598103934665603ULL;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  return h;
}

// Twelve hex digits of a 64-bit FNV-1a hash of the session's path: two
// sessions whose file names share their first characters still get
// different picture names.
std::string path_tag(std::string_view path) {
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(fnv1a(path)));
  return std::string(out, 12);
}

std::string name_key(const fs::path& path) {
  const std::string stem = path.stem().string();
  const std::string_view from = (stem.empty() || !valid_utf8(stem)) ? std::string_view("s") : stem;
  std::string key;
  for (char c : from) {
    if (key.size() == 10) break;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) key.push_back(c);
  }
  return key;
}

bool file_exists(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0;
}

Shot finish_shot(const fs::path& file, std::string_view ext, std::int64_t ts, std::string_view tag) {
  Shot shot;
  shot.path = path_text(file);
  shot.ts = ts;
  shot.source = std::string(tag);
  if (ext == "png") {
    if (auto size = png_size(file)) {
      shot.width = size->width;
      shot.height = size->height;
    }
  }
  return shot;
}

// A picture block of a transcript line: its media type and decoded bytes.
struct Picture {
  std::string media_type;
  std::string bytes;
};

NotedPicture noted_of(const Picture& p) { return {saved_extension(p.bytes, p.media_type), content_digest(p.bytes)}; }

std::optional<Picture> picture_of(const dom::element& block) {
  const auto type = str_at(block, "type");
  if (!type) return std::nullopt;
  std::string media_type;
  std::string_view data;
  if (*type == "input_image") {
    const auto url = str_at(block, "image_url");
    if (!url || url->size() < 5 || !starts_with(*url, "data:")) return std::nullopt;
    const std::string_view rest = url->substr(5);
    const auto split = rest.find(";base64,");
    if (split == std::string_view::npos) return std::nullopt;
    media_type = std::string(rest.substr(0, split));
    data = rest.substr(split + 8);
  } else if (*type == "image") {
    const auto source = field(block, "source");
    if (!source || !source->is_object()) return std::nullopt;
    if (str_at(*source, "type") != std::optional<std::string_view>("base64")) return std::nullopt;
    media_type = std::string(str_at(*source, "media_type").value_or("image/png"));
    data = str_at(*source, "data").value_or("");
  } else {
    return std::nullopt;
  }
  auto bytes = decode_base64(data);
  // An empty picture is no picture.
  if (!bytes || bytes->empty()) return std::nullopt;
  return Picture{std::move(media_type), std::move(*bytes)};
}


// The pictures of a transcript line, as the transcripts' pictures are taken:
// none from a line that is no JSON object or a side chain's, at most
// kMaxPicturesPerLine from one line.
std::vector<Picture> line_pictures(TranscriptKind kind, simdjson::dom::parser& parser, std::string_view raw) {
  std::vector<Picture> out;
  if (raw.find("\"image") == std::string_view::npos) return out;
  const simdjson::padded_string padded = padded_text(raw);
  simdjson::dom::element doc;
  if (parser.parse(padded).get(doc) != simdjson::SUCCESS || !doc.is_object()) return out;
  if (true_at(doc, "isSidechain")) return out;
  const auto holder = field(doc, kind == TranscriptKind::ClaudeCode ? "message" : "payload");
  const auto content = holder ? field(*holder, "content") : std::nullopt;
  if (!content || !content->is_array()) return out;
  for (dom::element block : dom::array(content->get_array().value_unsafe())) {
    if (out.size() >= kMaxPicturesPerLine) break;
    if (!block.is_object()) continue;
    if (auto picture = picture_of(block)) out.push_back(std::move(*picture));
  }
  return out;
}

// Loads of one session's pictures save and remove their files one at a
// time in this process (a lock per stretch of session names): of two loads
// that overlap, the later one's pictures are all there when it answers.
std::mutex& session_pictures_lock(std::string_view stem) {
  static std::array<std::mutex, 64> locks;
  return locks[fnv1a(stem) % locks.size()];
}

// Names and saves the transcript's pictures in order: the `number`th, whose
// bytes have the digest D, is saved as STEM<D>-<number>.<ext> unless that
// file is there already. The digest ties the file to the bytes it holds: a
// transcript rewritten with other pictures names other files.
struct ShotWriter {
  std::string tag;
  fs::path dir = shots_dir();
  std::string stem;
  std::int64_t now = now_ms();
  std::vector<Shot> shots;
  std::map<std::size_t, std::string> kept;  // the file name of each picture taken, by number
  bool wrote = false;  // a picture was saved by this writer
  std::unique_lock<std::mutex> held;

  ShotWriter(TranscriptKind kind, const fs::path& path)
      : tag(kind == TranscriptKind::ClaudeCode ? "cc" : "cx"),
        stem(tag + "-" + name_key(path) + "-" + path_tag(session_path_text(path)) + "-"),
        held(session_pictures_lock(stem)) {}

  fs::path file(std::size_t number, const NotedPicture& picture) const {
    return dir / (stem + digest_hex(picture.digest) + "-" + std::to_string(number) + "." +
                  std::string(picture.extension));
  }
  void add(std::size_t number, const NotedPicture& picture) {
    const fs::path f = file(number, picture);
    shots.push_back(finish_shot(f, picture.extension, now, tag));
    kept[number] = f.filename().native();
  }
  // The number of a picture file of this session, when the name has the
  // form `file` gives (STEM<digest>-<number>.<ext>).
  std::optional<std::size_t> number_of(std::string_view name) const {
    if (!name.starts_with(stem)) return std::nullopt;
    name.remove_prefix(stem.size());
    const auto dash = name.find('-');
    const auto dot = name.find('.');
    if (dash == std::string_view::npos || dot == std::string_view::npos || dot < dash ||
        name.find('.', dot + 1) != std::string_view::npos) {
      return std::nullopt;
    }
    std::size_t number = 0;
    const char* from = name.data() + dash + 1;
    const char* to = name.data() + dot;
    const auto [end, ec] = std::from_chars(from, to, number);
    if (from == to || ec != std::errc() || end != to) return std::nullopt;
    return number;
  }
  // Whether the picture was taken (its file is there or was written).
  bool take(std::size_t number, const Picture& picture) {
    const NotedPicture noted = noted_of(picture);
    const fs::path f = file(number, noted);
    if (!file_exists(f)) {
      // Written through a temporary file, so that a half-written picture
      // is never found and reused.
      if (!write_atomic(f, picture.bytes, 0600)) return false;
      wrote = true;
    }
    add(number, noted);
    return true;
  }
  // The pictures taken. When one was saved now, the transcript changed (or
  // its pictures are saved for the first time): the session's files that
  // stand, under the number of a picture taken now, for other bytes saved
  // from what it held before are removed, so that they do not pile up. A
  // file of a number not taken now is left: another load, of the transcript
  // grown since, may have just handed it out. An unchanged session's
  // pictures cost no look at the folder.
  std::vector<Shot> done() {
    if (!wrote) return std::move(shots);
    std::vector<fs::path> stale;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().native();
      const auto number = number_of(name);
      if (!number) continue;
      const auto taken = kept.find(*number);
      if (taken != kept.end() && taken->second != name) stale.push_back(it->path());
    }
    for (const auto& p : stale) fs::remove(p, ec);
    return std::move(shots);
  }
};

}  // namespace

static_assert(kSessionReadBytes == (std::uint64_t{1} << 30), "pictures look where one reading reads");

std::vector<NotedPicture> noted_line_pictures(TranscriptKind kind, std::string_view line) {
  std::vector<NotedPicture> out;
  for (const Picture& p : line_pictures(kind, thread_parser(1), line)) out.push_back(noted_of(p));
  return out;
}

std::vector<Shot> noted_pictures(TranscriptKind kind, const fs::path& path, const PictureLines& noted) {
  ShotWriter writer(kind, path);
  std::optional<tl::expected<RegularFile, int>> file;
  simdjson::dom::parser parser;
  std::size_t number = 0;
  for (const PictureLine& line : noted.lines) {
    const std::size_t first = number + 1;
    number += line.pictures.size();
    bool saved = true;
    for (std::size_t i = 0; saved && i < line.pictures.size(); ++i) {
      saved = file_exists(writer.file(first + i, line.pictures[i]));
    }
    if (saved) {
      // Saved by an earlier load from these very bytes: the transcript is
      // not read again.
      for (std::size_t i = 0; i < line.pictures.size(); ++i) writer.add(first + i, line.pictures[i]);
      continue;
    }
    if (!file) file = open_regular_nonblocking(path.string());
    if (!*file) break;  // unreadable now: the pictures saved so far
    // A line read whole is at most kMaxLineBytes long.
    std::string bytes(static_cast<std::size_t>(line.length), '\0');
    if (!read_exact((*file)->fd(), bytes.data(), bytes.size(), line.offset)) continue;
    const std::vector<Picture> pictures = line_pictures(kind, parser, bytes);
    for (std::size_t i = 0; i < pictures.size(); ++i) writer.take(first + i, pictures[i]);
  }
  return writer.done();
}

std::vector<Shot> transcript_pictures(TranscriptKind kind, const fs::path& path, std::uint64_t limit) {
  ShotWriter writer(kind, path);
  std::size_t taken = 0;
  std::size_t number = 0;
  simdjson::dom::parser parser;
  const auto line = [&](std::string_view raw) {
    if (taken >= kPicturesBeforeStop) return false;
    for (const Picture& picture : line_pictures(kind, parser, raw)) {
      if (writer.take(++number, picture)) ++taken;
    }
    return true;
  };
  // Only the bytes a reading of the session reads are looked at: a
  // transcript larger than one reading reads gives the pictures of its start
  // and its end, as its events are. An unreadable transcript gives none.
  auto file = open_regular_nonblocking(path.string());
  if (!file) return writer.done();
  const int fd = file->fd();
  const auto size = static_cast<std::uint64_t>(file->st().st_size);
  const LineSink sink = line_by_line(line);
  const ReadSpan span = read_span(0, size, limit);
  if (!span.passes_over) {
    stream_lines(fd, 0, sink, limit);
    return writer.done();
  }
  const LineStreamResult head = stream_lines(fd, 0, sink, span.head);
  if (head.error != 0 || !head.cut || taken >= kPicturesBeforeStop) return writer.done();
  std::uint64_t looked = 0;
  const std::uint64_t from = next_line_start(fd, std::max(head.bytes, span.tail_from), size, looked);
  stream_lines(fd, from, sink, limit - span.head);
  return writer.done();
}

std::vector<Shot> antigravity_pictures(const fs::path& path) {
  std::vector<Shot> shots;
  const auto folder = antigravity_folder(path);
  if (!folder) return shots;
  std::vector<fs::path> media;
  std::error_code ec;
  fs::directory_iterator it(*folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (auto p = is_media_file(*it)) media.push_back(*p);
  }
  std::sort(media.begin(), media.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
  const fs::path dir = shots_dir();
  const std::string prefix = "ag-" + path_tag(session_path_text(path)) + "-";
  std::size_t count = 0;
  for (auto m = media.rbegin(); m != media.rend() && count < kMaxMediaFiles; ++m, ++count) {
    const std::string name = m->filename().string();
    const auto dot = name.rfind('.');
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : ascii_lower(name.substr(dot + 1));
    if (stem.empty() || !valid_utf8(stem)) stem = "image";
    if (ext.empty()) ext = "png";
    const fs::path file = dir / (prefix + stem + "." + ext);
    if (!file_exists(file)) {
      // Copied through a temporary file, as the transcripts' pictures are.
      const auto bytes = read_file_bytes(m->string(), kMaxMediaBytes);
      if (!bytes || !write_atomic(file, std::string_view(bytes->data(), bytes->size()), 0600)) {
        continue;
      }
    }
    shots.push_back(finish_shot(file, ext, file_stamp(*m).modified, "ag"));
  }
  return shots;
}


std::string_view picture_extension(std::string_view media_type) {
  if (media_type.find("jpeg") != std::string_view::npos) return "jpg";
  if (media_type.find("jpg") != std::string_view::npos) return "jpg";
  if (media_type.find("webp") != std::string_view::npos) return "webp";
  return "png";
}

std::string_view saved_extension(std::string_view bytes, std::string_view media_type) {
  if (bytes.starts_with("\x89PNG\r\n\x1a\n")) return "png";
  if (bytes.starts_with("\xFF\xD8\xFF")) return "jpg";
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return "webp";
  return picture_extension(media_type);
}

std::optional<fs::path> is_media_file(const fs::directory_entry& entry) {
  const std::string name = entry.path().filename().string();
  if (!valid_utf8(name) || name.size() < 7 || !starts_with(name, "media__")) return std::nullopt;
  for (std::string_view end : {".png", ".jpg", ".jpeg"}) {
    if (name.size() >= end.size() && std::string_view(name).substr(name.size() - end.size()) == end) {
      return entry.path();
    }
  }
  return std::nullopt;
}

}  // namespace zelto
