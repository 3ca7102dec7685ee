// The pictures of a session, saved as files in the screenshot folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "capture/shot.hpp"
#include "util/base64.hpp"

namespace zelto {

// Base64 pictures of Claude Code and Codex transcripts, media files of
// Antigravity sessions; other sources have none. Never fails: what cannot
// be read, decoded or written is left out.
std::vector<Shot> collect_session_images(std::string_view source, const std::filesystem::path& path);

// The entry's path when its name is media__*.png, .jpg or .jpeg.
std::optional<std::filesystem::path> is_media_file(const std::filesystem::directory_entry& entry);

// The file extension for a picture's media type: jpg, webp or png.
std::string_view picture_extension(std::string_view media_type);

}  // namespace zelto
