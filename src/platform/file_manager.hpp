// Showing a file or folder in the user's file manager. A file is never opened
// or run: it is shown selected in its folder, or its folder is opened.
#pragma once

#include <tl/expected.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace zelto {

class FileManager {
 public:
  virtual ~FileManager() = default;
  using Done = std::function<void(tl::expected<void, std::string>)>;

  // `file` must name an existing file: asks the file manager to show it
  // selected; when no file manager answers, opens the file's folder instead.
  // `done` is called exactly once on the main thread, when the desktop has
  // answered; the main loop keeps running meanwhile.
  virtual void show_file(const std::filesystem::path& file, Done done) = 0;

  // `folder` must name an existing folder: opens it with the default handler
  // of folders. `done` as for show_file.
  virtual void open_folder(const std::filesystem::path& folder, Done done) = 0;
};

// org.freedesktop.FileManager1 on the session bus, else the default handler
// of folders (src/platform/linux).
std::shared_ptr<FileManager> desktop_file_manager();

}  // namespace zelto
