/*
 * Finds transcript files and turns their paths into text and back. walk_transcripts collects
 * .jsonl files down to a depth, and SeenFolders skips folders already entered, matched by device
 * and inode, so loops through links end. keep_newest picks each source's newest files by
 * modification time and records its counts under a mutex for kept_of. session_path_text writes
 * invalid UTF-8 bytes as \xHH and doubles backslashes that could read as escapes; session_path_of
 * undoes both.
 */
#include "sessions/scan.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <system_error>

#include "sessions/sources.hpp"
#include "store/paths.hpp"
#include "store/store.hpp"
#include "util/sat.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace zelto {

namespace {


// The extension is compared as bytes: a name that is not valid UTF-8 is
// still taken by its extension (its session id writes the bytes escaped).
bool has_extension(const fs::path& p, std::string_view ext) {
  const std::string name = p.filename().native();
  const auto dot = name.rfind('.');
  // dot != 0 keeps a name like ".jsonl" from counting; only the text after the last dot is
  // compared, so "a.jsonl.bak" does not match.
  return dot != std::string::npos && dot != 0 && std::string_view(name).substr(dot + 1) == ext;
}

}  // namespace

bool SeenFolders::enter(const struct stat& st) {
  if (!S_ISDIR(st.st_mode)) return false;
  // The insert fails for a device and inode pair already entered, so a folder reached a second
  // time is not walked again.
  return seen_.emplace(st.st_dev, st.st_ino).second;
}

bool SeenFolders::enter(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return enter(st);
}

namespace {

// Whether the bytes at `i` start an invalid sequence, and where the unit at
// `i` (one scalar value, or that invalid sequence) ends.
bool invalid_unit(std::string_view bytes, std::size_t i, std::size_t& end) {
  end = i;
  if (static_cast<unsigned char>(bytes[i]) < 0x80) {
    ++end;
    return false;
  }
  const char32_t c = next_scalar(bytes, end);
  // next_scalar gives U+FFFD for an invalid sequence; comparing with U+FFFD's own encoding keeps a
  // real U+FFFD as valid text.
  return c == 0xFFFD && bytes.substr(i, end - i) != "\xEF\xBF\xBD";
}

}  // namespace

std::string session_path_text(std::string_view bytes) {
  // Valid UTF-8 with no backslash comes back as it is, and session_path_of reads it back
  // unchanged.
  if (valid_utf8(bytes) && bytes.find('\\') == std::string_view::npos) return std::string(bytes);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() + 16);
  std::size_t end = 0;
  for (std::size_t i = 0; i < bytes.size(); i = end) {
    if (invalid_unit(bytes, i, end)) {
      for (std::size_t k = i; k < end; ++k) {
        const auto b = static_cast<unsigned char>(bytes[k]);
        out += "\\x";
        out += kHex[b >> 4];
        out += kHex[b & 15];
      }
      continue;
    }
    out.append(bytes.substr(i, end - i));
    if (bytes[i] != '\\' || end >= bytes.size()) continue;
    // A backslash that would read as the start of an escape is doubled.
    std::size_t after = 0;
    // For example, the bytes \x41 are written \\x41, which session_path_of reads back as a
    // backslash followed by x41, not as one byte.
    if (bytes[end] == '\\' || bytes[end] == 'x' || invalid_unit(bytes, end, after)) out += '\\';
  }
  return out;
}

std::string session_path_text(const fs::path& path) { return session_path_text(std::string_view(path.native())); }

fs::path session_path_of(std::string_view text) {
  if (text.find('\\') == std::string_view::npos) return fs::path(std::string(text));
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
    } else if (text[i + 1] == '\\') {
      out += '\\';
      ++i;
    } else if (text[i + 1] == 'x' && i + 3 < text.size() && hex(text[i + 2]) >= 0 && hex(text[i + 3]) >= 0) {
      out += static_cast<char>(hex(text[i + 2]) * 16 + hex(text[i + 3]));
      i += 3;
    } else {
      // A trailing backslash, or one followed by anything but a backslash or x and two uppercase
      // hex digits, stays as written.
      out += '\\';
    }
  }
  return fs::path(std::move(out));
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
      // A depth of 0 lists files without descending; a negative depth never reaches 0 by counting
      // down, so it has no limit.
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
    // enter stats through links and takes only folders not seen before, so files and the start
    // folder are left out.
    if (seen.enter(it->path())) out.push_back(it->path());
  }
  return out;
}

namespace {

// The counts of each source's last keep_newest, read by the list of sources.
struct KeptCounts {
  std::mutex mu;
  std::map<std::string, KeptOf, std::less<>> by_source;
};

KeptCounts& kept_counts() {
  static KeptCounts* const counts = new KeptCounts;
  return *counts;
}

}  // namespace

std::optional<KeptOf> kept_of(const std::string& source) {
  KeptCounts& counts = kept_counts();
  std::lock_guard lock(counts.mu);
  const auto it = counts.by_source.find(source);
  if (it == counts.by_source.end()) return std::nullopt;
  return it->second;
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
  // The sort is stable, so files with the same modification time keep their order in files, newest
  // first.
  std::stable_sort(kept.begin(), kept.end(), [](const ScanEntry& a, const ScanEntry& b) {
    return a.stamp.modified > b.stamp.modified;
  });
  std::size_t taken = 0;
  for (std::size_t i = 0; i < kept.size() && taken < rule.count; ++i) {
    // The check is only against the entry pushed just before, so a repeated path is dropped only
    // when it sorts next to its earlier copy.
    if (rule.drop_repeats && taken > 0 && out.back().path == kept[i].path) continue;
    out.push_back(std::move(kept[i]));
    ++taken;
  }
  KeptCounts& counts = kept_counts();
  std::lock_guard lock(counts.mu);
  // Stores how many were taken out of how many passed the filters; for example, 3 eligible files
  // with a count of 2 give 2 of 3. A later call for the same source replaces the stored counts.
  counts.by_source[source] = KeptOf{taken, kept.size()};
}

}  // namespace zelto
