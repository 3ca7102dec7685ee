#include "sessions/agent_scan.hpp"

#include <map>
#include <set>
#include <mutex>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "sessions/readers/chat_export.hpp"
#include "util/file.hpp"
#include "util/path_text.hpp"
#include "util/text.hpp"

namespace zelto {

namespace {

// Chat files of 120 bytes or less hold no conversation.
constexpr std::uint64_t kMinChatBytes = 121;
constexpr std::size_t kNewestFilesPerFolder = 40;
constexpr std::uint64_t kMaxCustomFileBytes = 29'999'999;
constexpr std::array<std::string_view, 5> kCustomFileEndings = {".jsonl", ".json", ".md", ".txt", ".log"};

// Calls f(entry path, is folder, metadata) for each folder and regular file
// of the folder, links followed. Each folder is reported once, and the
// folder itself not at all, whatever links lead to them.
void list_folder(const fs::path& folder,
                 const std::function<void(const fs::path&, bool, const struct stat&)>& f) {
  SeenFolders seen;
  seen.enter(folder);
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (seen.enter(st)) f(p, true, st);
      continue;
    }
    if (S_ISREG(st.st_mode)) f(p, false, st);
  }
}

std::vector<fs::path> subfolders(const fs::path& folder) {
  std::vector<fs::path> out;
  list_folder(folder, [&](const fs::path& p, bool is_folder, const struct stat&) {
    if (is_folder) out.push_back(p);
  });
  return out;
}

// A name's bytes, compared with endings that are ASCII: a name that is not
// valid UTF-8 is still taken by its ending.
std::string name_bytes(const fs::path& p) { return p.filename().native(); }

// The name lower-cased, a name that is not valid UTF-8 in its ASCII letters
// only.
std::string lower_name(const fs::path& p) {
  const std::string name = name_bytes(p);
  return valid_utf8(name) ? to_lower(name) : ascii_lower(name);
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

void files_ending(const fs::path& folder, std::initializer_list<std::string_view> endings,
                  std::vector<fs::path>& out) {
  list_folder(folder, [&](const fs::path& p, bool is_folder, const struct stat&) {
    if (is_folder) return;
    const std::string name = name_bytes(p);
    for (auto e : endings) {
      if (ends_with(name, e)) {
        out.push_back(p);
        return;
      }
    }
  });
}

}  // namespace

std::string_view extension_folder(std::string_view source) {
  if (source == "cline") return "saoudrizwan.claude-dev";
  if (source == "roo-code") return "rooveterinaryinc.roo-cline";
  if (source == "kilo-code") return "kilocode.kilo-code";
  return {};
}

std::vector<ScanEntry> newest_files(const std::string& source, const std::vector<fs::path>& paths) {
  std::vector<ScanEntry> kept;
  for (const auto& p : paths) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const FileStamp stamp = stamp_of(st);
    if (stamp.size < kMinChatBytes) continue;
    kept.push_back({source, p, stamp});
  }
  std::stable_sort(kept.begin(), kept.end(), [](const ScanEntry& a, const ScanEntry& b) {
    return a.stamp.modified > b.stamp.modified;
  });
  std::vector<ScanEntry> out;
  for (auto& e : kept) {
    if (!out.empty() && out.back().path == e.path) continue;
    if (out.size() == kNewestFilesPerFolder) break;
    out.push_back(std::move(e));
  }
  return out;
}

std::vector<fs::path> gemini_chat_files(const fs::path& tmp) {
  std::vector<fs::path> out;
  for (const auto& project : subfolders(tmp)) files_ending(project / "chats", {".json"}, out);
  return out;
}

std::vector<fs::path> copilot_chat_files(const fs::path& roaming) {
  std::vector<fs::path> out;
  for (auto product : kChatEditorProducts) {
    const fs::path user = roaming / std::string(product) / "User";
    for (const auto& storage : subfolders(user / "workspaceStorage")) {
      files_ending(storage / "chatSessions", {".json", ".jsonl"}, out);
    }
    files_ending(user / "globalStorage" / "emptyWindowChatSessions", {".json", ".jsonl"}, out);
  }
  return out;
}

std::vector<fs::path> cline_task_files(const fs::path& roaming, std::string_view source) {
  std::vector<fs::path> out;
  const std::string extension(extension_folder(source));
  if (extension.empty()) return out;
  for (auto product : kEditorProducts) {
    const fs::path tasks = roaming / std::string(product) / "User" / "globalStorage" / extension / "tasks";
    for (const auto& task : subfolders(tasks)) {
      // A task without its conversation file is read from the messages the
      // extension showed.
      for (const char* name : {"api_conversation_history.json", "ui_messages.json"}) {
        const fs::path file = task / name;
        struct stat st {};
        if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
          out.push_back(file);
          break;
        }
      }
    }
  }
  return out;
}

std::vector<fs::path> continue_session_files(const fs::path& profile) {
  std::vector<fs::path> out;
  files_ending(profile / ".continue" / "sessions", {".json"}, out);
  std::erase_if(out, [](const fs::path& p) { return p.filename() == "sessions.json"; });
  return out;
}

std::vector<fs::path> aider_folders(const std::vector<std::string>& projects,
                                    const std::vector<std::string>& working_folders) {
  std::vector<fs::path> out(projects.begin(), projects.end());
  out.insert(out.end(), working_folders.begin(), working_folders.end());
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<fs::path> aider_history_files(const std::vector<fs::path>& folders) {
  std::vector<fs::path> out;
  for (const auto& folder : folders) {
    const fs::path file = folder / ".aider.chat.history.md";
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) out.push_back(file);
  }
  return out;
}

namespace {

// The path with every link resolved, or nothing when it leads nowhere.
std::optional<fs::path> resolved_path(const fs::path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  fs::path out(resolved);
  std::free(resolved);
  return out;
}

// Whether `target` lies inside `root` (both resolved paths), compared piece
// by piece.
bool lies_inside(const fs::path& target, const fs::path& root) {
  if (root.empty()) return false;
  auto t = target.begin();
  for (const auto& piece : root) {
    if (piece.empty()) continue;  // a trailing separator
    if (t == target.end() || *t != piece) return false;
    ++t;
  }
  return true;
}

// Whether the folder holds the path by their texts, piece by piece (no link
// followed): the scan lists a folder's files under its path as written.
bool holds_by_text(std::string_view folder, std::string_view path) {
  const auto f = path_pieces(folder, PathCut::Named);
  const auto p = path_pieces(path, PathCut::Named);
  return f.size() <= p.size() && std::equal(f.begin(), f.end(), p.begin());
}

// Whether `path`, its links resolved, lies inside `root` (a resolved path).
bool resolves_inside(const fs::path& path, const fs::path& root) {
  const auto target = resolved_path(path);
  return target && lies_inside(*target, root);
}

struct CustomWalk {
  fs::path root;  // the folder, resolved
  SeenFolders seen;
  CustomFolderScan& out;
};

void custom_folder(const fs::path& folder, int depth, CustomWalk& walk) {
  // Folders that are not entered are not marked seen either: a folder named
  // ".git" may be reached under another name.
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) continue;
    const bool link = S_ISLNK(st.st_mode);
    // A link is judged by what it leads to; a broken link or a loop of
    // links leads to nothing.
    if (link && ::stat(p.c_str(), &st) != 0) continue;
    const std::string name = lower_name(p);
    if (S_ISDIR(st.st_mode)) {
      if (depth == 0 || (!name.empty() && (name[0] == '.' || name == "node_modules"))) continue;
      if (link && !resolves_inside(p, walk.root)) {
        ++walk.out.links_out;
        continue;
      }
      if (walk.seen.enter(st)) custom_folder(p, depth - 1, walk);
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    const bool chat = std::any_of(kCustomFileEndings.begin(), kCustomFileEndings.end(),
                                  [&](std::string_view e) { return ends_with(name, e); });
    if (!chat) continue;
    if (link && !resolves_inside(p, walk.root)) {
      ++walk.out.links_out;
    } else if (static_cast<std::uint64_t>(st.st_size) > kMaxCustomFileBytes) {
      walk.out.too_large.push_back(p);
    } else {
      walk.out.files.push_back(p);
    }
  }
}

}  // namespace

std::optional<std::string> CustomFolderScan::left_out(const fs::path& folder) const {
  std::string out;
  if (links_out != 0) {
    out = std::to_string(links_out) + (links_out == 1 ? " link that leads" : " links that lead") +
          " out of the folder skipped";
  }
  if (!too_large.empty()) {
    constexpr std::size_t kNamed = 3;
    std::string names;
    for (std::size_t i = 0; i < too_large.size() && i < kNamed; ++i) {
      if (i != 0) names += i + 1 == too_large.size() ? " and " : ", ";
      names += session_path_text(too_large[i].lexically_relative(folder));
    }
    if (too_large.size() > kNamed) names += " and " + std::to_string(too_large.size() - kNamed) + " more";
    if (!out.empty()) out += "; ";
    out += names + " not read: 30 MB or more";
  }
  if (out.empty()) return std::nullopt;
  return out;
}

CustomFolderScan scan_custom_folder(const fs::path& folder, int depth) {
  CustomFolderScan out;
  CustomWalk walk{resolved_path(folder).value_or(fs::path()), {}, out};
  walk.seen.enter(folder);
  custom_folder(folder, depth, walk);
  return out;
}

tl::expected<RegularFile, std::string> open_custom_file(const std::vector<CustomSource>& folders,
                                                         const fs::path& path) {
  auto file = open_regular_nonblocking(path.native());
  if (!file) return tl::make_unexpected(open_error_text(file.error()));
  // What was opened is judged, never the path again (its links may have
  // been swapped since the open): the descriptor's own path, as the system
  // names the opened file, must lie inside a chosen folder that holds the
  // path as written.
  std::error_code ec;
  const fs::path opened = fs::read_symlink("/proc/self/fd/" + std::to_string(file->fd()), ec);
  if (!ec) {
    for (const auto& folder : folders) {
      if (!holds_by_text(folder.path, path.native())) continue;
      const auto root = resolved_path(folder.path);
      if (root && lies_inside(opened, *root)) return std::move(*file);
    }
  }
  return tl::make_unexpected(std::string(kOutsideFolders));
}

namespace {

// What the last scan of each of the user's folders left out, by folder: the
// page's list of sources shows it without walking the folders again (it is
// asked on the main loop, and a folder can be slow to walk).
struct CustomNotes {
  std::mutex mu;
  std::map<std::string, std::string, std::less<>> left_out;
};

CustomNotes& custom_notes() {
  static CustomNotes notes;
  return notes;
}

}  // namespace

void scan_custom_sources(const std::vector<CustomSource>& folders, std::vector<ScanEntry>& out) {
  // Folders may lie inside one another: a file both reach is listed once,
  // by the first folder that lists it.
  std::set<std::string, std::less<>> listed;
  for (const auto& source : folders) {
    const CustomFolderScan scan = scan_custom_folder(source.path, 3);
    const auto left_out = scan.left_out(source.path);
    {
      CustomNotes& notes = custom_notes();
      const std::lock_guard lock(notes.mu);
      if (left_out) {
        notes.left_out[source.path] = *left_out;
      } else {
        notes.left_out.erase(source.path);
      }
    }
    for (auto& e : newest_files("custom", scan.files)) {
      if (!listed.insert(e.path.native()).second) continue;
      if (left_out) e.listing = "incomplete: " + *left_out;
      out.push_back(std::move(e));
    }
  }
}

std::optional<std::string> custom_sources_note(const std::vector<CustomSource>& folders) {
  std::string note;
  CustomNotes& notes = custom_notes();
  const std::lock_guard lock(notes.mu);
  for (const auto& source : folders) {
    const auto it = notes.left_out.find(source.path);
    if (it == notes.left_out.end()) continue;
    note += (note.empty() ? "incomplete: " : "; ") + source.name + ": " + it->second;
  }
  if (note.empty()) return std::nullopt;
  return note;
}

}  // namespace zelto
