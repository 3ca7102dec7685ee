// Where the file-based sessions of the other assistants lie: the Gemini and
// Qwen agents' chats, Copilot chat, the Cline family's tasks, Continue,
// aider's histories and the user's own folders. Folder listings and file
// metadata only; links to folders are followed, each folder entered once.
#pragma once

#include <tl/expected.hpp>

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/readers/chat_export.hpp"
#include "sessions/scan.hpp"
#include "util/file.hpp"

namespace zelto {

// The editors that host the Cline family's extensions, and those that keep
// Copilot chat sessions.
inline constexpr std::array<std::string_view, 8> kEditorProducts = {
    "Code", "Code - Insiders", "VSCodium", "Cursor", "Windsurf", "Trae", "Kiro", "Antigravity"};
inline constexpr std::array<std::string_view, 3> kChatEditorProducts = {"Code", "Code - Insiders",
                                                                        "VSCodium"};

// The folder each Cline-family extension keeps under globalStorage.
std::string_view extension_folder(std::string_view source);

// The regular files of more than 120 bytes, newest first (equal times keep
// their order), a path equal to the one before it dropped, at most 40.
std::vector<ScanEntry> newest_files(const std::string& source, const std::vector<fs::path>& paths);

// <tmp>/<project>/chats/*.json
std::vector<fs::path> gemini_chat_files(const fs::path& tmp);
// <roaming>/<product>/User/workspaceStorage/<hash>/chatSessions/*.json(l) and
// <roaming>/<product>/User/globalStorage/emptyWindowChatSessions/*.json(l).
std::vector<fs::path> copilot_chat_files(const fs::path& roaming);
// <roaming>/<product>/User/globalStorage/<extension>/tasks/<task>/api_conversation_history.json
std::vector<fs::path> cline_task_files(const fs::path& roaming, std::string_view source);
// <profile>/.continue/sessions/*.json but sessions.json
std::vector<fs::path> continue_session_files(const fs::path& profile);
// The folders searched for aider histories: the "/projects" folders and the
// working folders of the cached sessions, sorted, each once.
std::vector<fs::path> aider_folders(const std::vector<std::string>& projects,
                                    const std::vector<std::string>& working_folders);
// <folder>/.aider.chat.history.md of each folder
std::vector<fs::path> aider_history_files(const std::vector<fs::path>& folders);
// What a scan of one of the user's folders found, and what it left out.
struct CustomFolderScan {
  std::vector<fs::path> files;
  // Links that would have been taken but lead out of the folder.
  std::size_t links_out = 0;
  // Chat files of 30,000,000 bytes or more.
  std::vector<fs::path> too_large;

  // What the listing left out, as one clause ("2 links that lead out of
  // the folder skipped; big.json not read: 30 MB or more"), the files named
  // from the folder; nothing when nothing was left out.
  std::optional<std::string> left_out(const fs::path& folder) const;
};

// The chat files of a custom folder, `depth` folder levels down: names
// ending in .jsonl, .json, .md, .txt or .log in any case, under 30,000,000
// bytes; folders named like ".git" or "node_modules" are not entered. A
// link is followed only when its target (links resolved) lies inside the
// folder, and each folder is entered once.
CustomFolderScan scan_custom_folder(const fs::path& folder, int depth);

// Opens a chat file of the user's folders for reading, keeping the scan's
// rule at the moment it is opened: the file opened, by the path its
// descriptor has, must lie inside one of `folders` that holds its path. A file replaced by a link
// out of the folder since it was listed, or reached through a folder so
// replaced, is refused with kOutsideFolders; an unreadable one with the
// system's sentence.
tl::expected<RegularFile, std::string> open_custom_file(const std::vector<CustomSource>& folders,
                                                         const fs::path& path);

// The entries of the user's folders, each folder's newest; the entries of a
// folder whose scan left something out carry the note "incomplete: " and
// what it left out.
void scan_custom_sources(const std::vector<CustomSource>& folders, std::vector<ScanEntry>& out);

// The note of the page's list of sources for the user's folders: what their
// last scans left out, each folder named ("incomplete: Chats: 1 link that
// leads out of the folder skipped"), or nothing. It walks no folder: a folder
// not scanned since the program started has no note yet.
std::optional<std::string> custom_sources_note(const std::vector<CustomSource>& folders);

}  // namespace zelto
