// The pictures of a session, saved as files in the screenshot folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/shot.hpp"
#include "sessions/resume.hpp"
#include "util/base64.hpp"

namespace zelto {

// Lines of a transcript are examined while fewer than 8 pictures were
// taken; every picture of an examined line is taken, up to this many from
// one line, so that one hostile line cannot fill the disk with files.
inline constexpr std::size_t kPicturesBeforeStop = 8;
inline constexpr std::size_t kMaxPicturesPerLine = 64;

// The Base64 picture blocks of a Claude Code or Codex transcript, line by
// line until 8 were taken (the line that reaches 8 gives all of its own),
// in the bytes a reading bounded to `limit` bytes reads (read_span). Each is
// saved in a file named by the session, the digest of the picture's bytes
// and its number in the session, so that a transcript that changed never
// shows a picture saved from what it held before; when a call saves a
// picture, the session's files saved under the numbers of its pictures from
// other bytes are removed (never a file of a number it did not take, which
// a load of the transcript grown since may have handed out).
enum class TranscriptKind { ClaudeCode, Codex };
std::vector<Shot> transcript_pictures(TranscriptKind kind, const std::filesystem::path& path,
                                      std::uint64_t limit = std::uint64_t{1} << 30);

// The pictures of a transcript line (a PictureFinder): the extension each is
// saved with and the digest of its bytes.
std::vector<NotedPicture> noted_line_pictures(TranscriptKind kind, std::string_view line);

// The same pictures as transcript_pictures, taken from the lines a reading
// noted (read_lines): a line is read again only when one of its pictures is
// not saved yet, so a transcript whose pictures were saved is not read.
std::vector<Shot> noted_pictures(TranscriptKind kind, const std::filesystem::path& path,
                                 const PictureLines& noted);

// The newest 8 media files of an Antigravity session folder.
std::vector<Shot> antigravity_pictures(const std::filesystem::path& log);

// The entry's path when its name is media__*.png, .jpg or .jpeg.
std::optional<std::filesystem::path> is_media_file(const std::filesystem::directory_entry& entry);

// The file extension for a picture's media type: jpg, webp or png.
std::string_view picture_extension(std::string_view media_type);
// The file extension a picture is saved with: what its first bytes say it
// is (PNG, JPEG or WebP), else its media type's.
std::string_view saved_extension(std::string_view bytes, std::string_view media_type);

}  // namespace zelto
