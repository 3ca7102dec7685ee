/*
 * Builds a FileStamp from a file's stat metadata, either from a stat already taken or by stat-ing
 * a path; when stat fails, the stamp is all zeros.
 */
#include "sessions/readers/file_stamp.hpp"

#include "util/sat.hpp"
#include "util/time.hpp"

namespace zelto {

FileStamp stamp_of(const struct stat& st) {
  FileStamp s;
  s.size = static_cast<std::uint64_t>(st.st_size);
  s.modified = unix_ms(st.st_mtim);
  s.dev = static_cast<std::uint64_t>(st.st_dev);
  s.ino = static_cast<std::uint64_t>(st.st_ino);
  // Change time in nanoseconds: seconds times 10^9 plus the nanosecond part, so 2 s and 5 ns give
  // 2000000005.
  s.changed_ns = sat_add(sat_mul(static_cast<std::int64_t>(st.st_ctim.tv_sec), std::int64_t{1000000000}),
                         static_cast<std::int64_t>(st.st_ctim.tv_nsec));
  return s;
}

FileStamp file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return stamp_of(st);
}

}  // namespace zelto
