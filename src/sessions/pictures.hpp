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
// in the bytes a reading bounded to `limit` bytes reads (read_span).
enum class TranscriptKind { ClaudeCode, Codex };
std::vector<Shot> transcript_pictures(TranscriptKind kind, const std::filesystem::path& path,
                                      std::uint64_t limit = std::uint64_t{1} << 30);

// The pictures of a transcript line (a PictureFinder): their extensions.
std::vector<std::string_view> picture_extensions(TranscriptKind kind, std::string_view line);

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

}  // namespace zelto
