// Showing a file or folder in the user's file manager. A file is never opened
// or run: it is shown selected in its folder, or its folder is opened.
#pragma once

#include <tl/expected.hpp>

#include <filesystem>
#include <string>

namespace zelto {

// `file` must name an existing file: asks the file manager to show it
// selected (org.freedesktop.FileManager1.ShowItems); when no file manager
// answers, opens the file's folder instead.
tl::expected<void, std::string> show_file_in_folder(const std::filesystem::path& file);

// `folder` must name an existing folder: opens it with the default handler
// of folders.
tl::expected<void, std::string> open_folder_window(const std::filesystem::path& folder);

}  // namespace zelto
