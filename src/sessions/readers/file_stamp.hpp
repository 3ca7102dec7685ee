// What tells one version of a stored session from another: the catalogue's
// scan and cache compare files by it, and the database listing its
// databases.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>

namespace zelto {

// A file's last-write time (Unix ms, 0 before 1970) and size; (0, 0) when
// its metadata cannot be read. Sessions are cached and compared by it. The
// file's identity (device and inode) and its change time (ns) count too: a
// file edited in place without a change of size or time, or replaced by
// another of the same size and time, differs from the one read before.
// Stamps made only of a time and a size (a database's) leave them 0.
struct FileStamp {
  std::int64_t modified = 0;
  std::uint64_t size = 0;
  std::uint64_t dev = 0;
  std::uint64_t ino = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const FileStamp&) const = default;
};

FileStamp file_stamp(const std::filesystem::path& path);
FileStamp stamp_of(const struct stat& st);

}  // namespace zelto
