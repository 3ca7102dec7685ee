#include "sessions/agent_scan.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <functional>

#include "sessions/readers/chat_export.hpp"
#include "util/text.hpp"

namespace zelto {

namespace {

// Chat files of 120 bytes or less hold no conversation.
constexpr std::uint64_t kMinChatBytes = 121;
constexpr std::size_t kNewestFilesPerFolder = 40;
constexpr std::uint64_t kMaxCustomFileBytes = 29'999'999;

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

// The names are compared as text: a name that is not valid UTF-8 never matches.
std::string name_text(const fs::path& p) {
  std::string name = p.filename().string();
  return valid_utf8(name) ? name : std::string();
}

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

void files_ending(const fs::path& folder, std::initializer_list<std::string_view> endings,
                  std::vector<fs::path>& out) {
  list_folder(folder, [&](const fs::path& p, bool is_folder, const struct stat&) {
    if (is_folder) return;
    const std::string name = name_text(p);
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

void custom_folder(const fs::path& folder, int depth, std::vector<fs::path>& out, SeenFolders& seen) {
  // Folders that are not entered are not marked seen either: a folder named
  // ".git" may be reached under another name.
  std::vector<fs::path> below;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) continue;
    const std::string name = to_lower(name_text(p));
    if (S_ISDIR(st.st_mode)) {
      if (depth != 0 && (name.empty() || (name[0] != '.' && name != "node_modules")) && seen.enter(st)) {
        custom_folder(p, depth - 1, out, seen);
      }
      continue;
    }
    if (!S_ISREG(st.st_mode)) continue;
    for (std::string_view e : {".jsonl", ".json", ".md", ".txt", ".log"}) {
      if (!ends_with(name, e)) continue;
      if (static_cast<std::uint64_t>(st.st_size) <= kMaxCustomFileBytes) out.push_back(p);
      break;
    }
  }
}

}  // namespace

void scan_custom_folder(const fs::path& folder, int depth, std::vector<fs::path>& out) {
  SeenFolders seen;
  seen.enter(folder);
  custom_folder(folder, depth, out, seen);
}

void scan_custom_sources(const std::vector<CustomSource>& folders, std::vector<ScanEntry>& out) {
  for (const auto& source : folders) {
    std::vector<fs::path> files;
    scan_custom_folder(source.path, 3, files);
    for (auto& e : newest_files("custom", files)) out.push_back(std::move(e));
  }
}

}  // namespace zelto
