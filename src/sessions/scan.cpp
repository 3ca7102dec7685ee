#include "sessions/scan.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "sessions/sources.hpp"
#include "store/paths.hpp"
#include "store/store.hpp"
#include "util/sat.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace zelto {

namespace {


// Names are compared as text: a name that is not valid UTF-8 never matches.
bool has_extension(const fs::path& p, std::string_view ext) {
  const std::string name = p.filename().string();
  if (!valid_utf8(name)) return false;
  const auto dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && std::string_view(name).substr(dot + 1) == ext;
}

}  // namespace

bool SeenFolders::enter(const struct stat& st) {
  if (!S_ISDIR(st.st_mode)) return false;
  return seen_.emplace(st.st_dev, st.st_ino).second;
}

bool SeenFolders::enter(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return enter(st);
}

FileStamp stamp_of(const struct stat& st) {
  FileStamp s;
  s.size = static_cast<std::uint64_t>(st.st_size);
  s.modified = unix_ms(st.st_mtim);
  return s;
}

FileStamp file_stamp(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return stamp_of(st);
}

ScanRoots default_scan_roots() {
  ScanRoots r;
  // Without a known profile folder the paths stay relative, as everywhere else.
  r.profile = home_dir().value_or(fs::path());
  r.roaming = config_home();
  return r;
}

namespace {

void walk(const fs::path& folder, int depth, std::vector<fs::path>& out, SeenFolders& seen) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      if (depth != 0 && seen.enter(st)) walk(p, depth - 1, out, seen);
      continue;
    }
    if (has_extension(p, "jsonl")) out.push_back(p);
  }
}

}  // namespace

void walk_transcripts(const fs::path& folder, int depth, std::vector<fs::path>& out) {
  SeenFolders seen;
  seen.enter(folder);
  walk(folder, depth, out, seen);
}

std::vector<fs::path> list_subfolders(const fs::path& folder) {
  std::vector<fs::path> out;
  SeenFolders seen;
  seen.enter(folder);
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (seen.enter(it->path())) out.push_back(it->path());
  }
  return out;
}

void keep_newest(const std::string& source, const std::vector<fs::path>& files,
                 const KeepNewest& rule, std::vector<ScanEntry>& out) {
  std::vector<ScanEntry> kept;
  for (const auto& f : files) {
    struct stat st {};
    // Only regular files count: a folder named like a transcript has a size too.
    if (::stat(f.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const FileStamp stamp = stamp_of(st);
    if (stamp.size < rule.min_bytes) continue;
    kept.push_back({source, f, stamp});
  }
  std::stable_sort(kept.begin(), kept.end(), [](const ScanEntry& a, const ScanEntry& b) {
    return a.stamp.modified > b.stamp.modified;
  });
  std::size_t taken = 0;
  for (std::size_t i = 0; i < kept.size() && taken < rule.count; ++i) {
    if (rule.drop_repeats && taken > 0 && out.back().path == kept[i].path) continue;
    out.push_back(std::move(kept[i]));
    ++taken;
  }
}

}  // namespace zelto
