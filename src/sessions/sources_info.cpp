#include "sessions/sources_info.hpp"

#include <sys/stat.h>

#include <array>
#include <cstdlib>

#include "sessions/agent_scan.hpp"
#include "sessions/readers/chat_export.hpp"
#include "sessions/readers/databases.hpp"
#include "store/settings.hpp"
#include "util/program.hpp"

namespace zelto {

namespace {

struct SourceRow {
  std::string_view id;
  std::string_view name;
};

constexpr std::array<SourceRow, 14> kSources{{
    {"claude-code", "Claude Code"},
    {"codex", "Codex"},
    {"antigravity", "Antigravity"},
    {"cursor", "Cursor"},
    {"copilot", "GitHub Copilot Chat"},
    {"gemini-cli", "Gemini CLI"},
    {"qwen-code", "Qwen Code"},
    {"cline", "Cline"},
    {"roo-code", "Roo Code"},
    {"kilo-code", "Kilo Code"},
    {"opencode", "OpenCode"},
    {"continue", "Continue"},
    {"aider", "Aider"},
    {"custom", "Your folders"},
}};

bool is_folder(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool found(std::string_view id, const ScanRoots& roots, std::string_view path_var) {
  const fs::path& home = roots.profile;
  if (id == "claude-code") return is_folder(home / ".claude" / "projects");
  if (id == "codex") return is_folder(home / ".codex" / "sessions");
  if (id == "antigravity") return is_folder(home / ".gemini" / "antigravity");
  if (id == "cursor") return is_database_file(cursor_database_path(roots.roaming));
  if (id == "copilot") {
    for (const auto product : kChatEditorProducts) {
      if (is_folder(roots.roaming / product / "User" / "workspaceStorage")) return true;
    }
    return false;
  }
  if (id == "gemini-cli") return is_folder(home / ".gemini" / "tmp");
  if (id == "qwen-code") return is_folder(home / ".qwen" / "tmp");
  if (id == "cline" || id == "roo-code" || id == "kilo-code") {
    for (const auto product : kEditorProducts) {
      if (is_folder(roots.roaming / product / "User" / "globalStorage" / extension_folder(id))) {
        return true;
      }
    }
    return false;
  }
  if (id == "opencode") return is_database_file(opencode_database_path(home));
  if (id == "continue") return is_folder(home / ".continue" / "sessions");
  // Aider keeps its chats in the project folders: a history there counts as
  // much as the program on PATH (it may live in a virtual environment).
  if (id == "aider") {
    return find_program_in("aider", path_var).has_value() ||
           !aider_history_files(aider_folders(current_settings()->projects, {})).empty();
  }
  if (id == "custom") return !custom_sources(*current_settings()).empty();
  return false;
}

}  // namespace

std::vector<SourceInfo> sources_info(const ScanRoots& roots, std::string_view path_var) {
  std::vector<SourceInfo> out;
  out.reserve(kSources.size());
  for (const auto& row : kSources) {
    out.push_back({std::string(row.id), std::string(row.name), found(row.id, roots, path_var)});
    // What the last listing of a database said of it; never waits for one.
    if (row.id == "cursor") out.back().listing = database_listing().note("cursor", cursor_database_path(roots.roaming));
    if (row.id == "opencode") out.back().listing = database_listing().note("opencode", opencode_database_path(roots.profile));
  }
  return out;
}

std::vector<SourceInfo> sources_info() {
  const char* path = std::getenv("PATH");
  return sources_info(default_scan_roots(), path ? path : "");
}

Json sources_info_json(const std::vector<SourceInfo>& rows) {
  Json out = Json::array();
  for (const auto& r : rows) {
    // Keys in byte order, as every record built as a map.
    Json o = Json::object();
    o["found"] = r.found;
    o["id"] = r.id;
    if (r.listing) o["listing"] = *r.listing;
    o["name"] = r.name;
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace zelto
