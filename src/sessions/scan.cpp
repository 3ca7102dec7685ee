#include "sessions/scan.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "sessions/agent_scan.hpp"
#include "sessions/databases.hpp"
#include "store/paths.hpp"
#include "store/store.hpp"
#include "util/sat.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace zelto {

namespace {

// Transcript files of 300 bytes or less hold no conversation.
constexpr std::uint64_t kMinTranscriptBytes = 301;
constexpr std::size_t kNewestTranscripts = 80;

// Names are compared as text: a name that is not valid UTF-8 never matches.
bool has_extension(const fs::path& p, std::string_view ext) {
  const std::string name = p.filename().string();
  if (!valid_utf8(name)) return false;
  const auto dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && std::string_view(name).substr(dot + 1) == ext;
}

// Stamps the files, drops the small ones and keeps the newest, newest first
// (equal times keep listing order).
void keep_newest_transcripts(const std::string& source, const std::vector<fs::path>& files,
                             std::vector<ScanEntry>& out) {
  std::vector<ScanEntry> kept;
  for (const auto& f : files) {
    struct stat st {};
    // Only regular files count: a folder named like a transcript has a size too.
    if (::stat(f.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const FileStamp stamp = stamp_of(st);
    if (stamp.size < kMinTranscriptBytes) continue;
    kept.push_back({source, f, stamp});
  }
  std::stable_sort(kept.begin(), kept.end(), [](const ScanEntry& a, const ScanEntry& b) {
    return a.stamp.modified > b.stamp.modified;
  });
  if (kept.size() > kNewestTranscripts) kept.resize(kNewestTranscripts);
  for (auto& e : kept) out.push_back(std::move(e));
}

}  // namespace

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

std::set<std::string> disabled_sources() {
  std::set<std::string> out;
  const auto v = store_pointer("/watch/sources");
  if (!v || !v->is_object()) return out;
  for (auto it = v->begin(); it != v->end(); ++it) {
    if (it.value().is_boolean() && !it.value().get<bool>()) out.insert(it.key());
  }
  return out;
}

void walk_transcripts(const fs::path& folder, int depth, std::vector<fs::path>& out) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    std::error_code sec;
    if (it->is_directory(sec)) {
      if (depth != 0) walk_transcripts(p, depth - 1, out);
      continue;
    }
    if (has_extension(p, "jsonl")) out.push_back(p);
  }
}

std::vector<fs::path> list_subfolders(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code sec;
    if (it->is_directory(sec)) out.push_back(it->path());
  }
  return out;
}

std::vector<ScanEntry> scan_sessions() {
  return scan_sessions(default_scan_roots(), disabled_sources());
}

std::vector<ScanEntry> scan_sessions(const ScanRoots& roots, const std::set<std::string>& disabled) {
  std::vector<ScanEntry> out;
  const auto enabled = [&](const char* id) { return !disabled.count(id); };

  if (enabled("claude-code")) {
    std::vector<fs::path> files;
    for (const auto& project : list_subfolders(roots.profile / ".claude" / "projects")) {
      walk_transcripts(project, 0, files);
    }
    keep_newest_transcripts("claude-code", files, out);
  }
  if (enabled("codex")) {
    std::vector<fs::path> files;
    walk_transcripts(roots.profile / ".codex" / "sessions", 4, files);
    keep_newest_transcripts("codex", files, out);
  }
  if (enabled("antigravity")) {
    std::vector<fs::path> files;
    for (const auto& id : list_subfolders(roots.profile / ".gemini" / "antigravity" / "brain")) {
      // A missing log is dropped with the other non-files below.
      files.push_back(id / ".system_generated" / "logs" / "transcript.jsonl");
    }
    keep_newest_transcripts("antigravity", files, out);
  }

  // The file sources of the other assistants (the aider folder list is taken
  // first, from the settings and the parse cache).
  scan_file_sources(roots, disabled, out);

  // The database sources: their record ids, through the listing's cache.
  for (const auto& [source, database] : {std::pair{"cursor", cursor_database_path(roots.roaming)},
                                         std::pair{"opencode", opencode_database_path(roots.profile)}}) {
    if (!enabled(source)) continue;
    // Every session of a database shares the database's stamp.
    const FileStamp stamp = database_stamp(database.native());
    for (auto& id : list_database_sessions(source, database)) {
      out.push_back({source, fs::path(std::move(id)), stamp});
    }
  }

  // The user's own folders.
  if (enabled("custom")) scan_custom_sources(out);
  return out;
}

}  // namespace zelto
