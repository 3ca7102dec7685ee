#include "sessions/sources.hpp"

#include "sessions/agent_scan.hpp"
#include "sessions/readers/agent_source.hpp"
#include "sessions/readers/aider.hpp"
#include "sessions/readers/antigravity.hpp"
#include "sessions/catalogue.hpp"
#include "sessions/readers/claude_code.hpp"
#include "sessions/readers/codex.hpp"
#include "sessions/readers/copilot.hpp"
#include "sessions/readers/databases.hpp"
#include "sessions/pictures.hpp"
#include "sessions/readers/chat_export.hpp"
#include "store/settings.hpp"

namespace zelto {

namespace {

std::vector<fs::path> claude_code_files(const ScanContext& c) {
  // The transcripts directly inside each project folder.
  std::vector<fs::path> files;
  for (const auto& project : list_subfolders(c.roots.profile / ".claude" / "projects")) {
    walk_transcripts(project, 0, files);
  }
  return files;
}

std::vector<fs::path> codex_files(const ScanContext& c) {
  std::vector<fs::path> files;
  walk_transcripts(c.roots.profile / ".codex" / "sessions", 4, files);
  return files;
}

std::vector<fs::path> antigravity_files(const ScanContext& c) {
  std::vector<fs::path> files;
  for (const auto& id : list_subfolders(c.roots.profile / ".gemini" / "antigravity" / "brain")) {
    // A missing log is dropped with the other non-files.
    files.push_back(id / ".system_generated" / "logs" / "transcript.jsonl");
  }
  return files;
}

void claude_code_context_window(SessionSummary& s) {
  if (s.context_window != 0) return;
  const bool big = (s.model && s.model->find("[1m]") != std::string::npos) ||
                   s.context_tokens >= 200001;
  s.context_window = big ? 1000000 : 200000;
}

// The sessions of one database, each stamped with the database's stamp.
std::vector<ScanEntry> database_entries(const char* source, const fs::path& database) {
  std::vector<ScanEntry> out;
  const FileStamp stamp = database_stamp(database.native());
  DatabaseList listed = database_session_listing(source, database);
  for (auto& id : listed.ids) out.push_back({source, fs::path(std::move(id)), stamp, listed.note});
  return out;
}

SessionSource row(std::string id, std::string name, int scan_step) {
  SessionSource s;
  s.id = std::move(id);
  s.name = std::move(name);
  s.scan_step = scan_step;
  return s;
}

}  // namespace

std::vector<SessionSource> default_sources() {
  std::vector<SessionSource> t;

  SessionSource& claude = t.emplace_back(row("claude-code", "Claude Code", 2));
  claude.files = claude_code_files;
  claude.keep = kNewestTranscripts;
  claude.lines = [] { return std::make_unique<ClaudeCodeReader>(); };
  claude.summary_reading = true;
  claude.complete = claude_code_context_window;
  claude.pictures = [](const fs::path& p) { return transcript_pictures(TranscriptKind::ClaudeCode, p); };

  SessionSource& codex = t.emplace_back(row("codex", "Codex", 2));
  codex.files = codex_files;
  codex.keep = kNewestTranscripts;
  codex.lines = [] { return std::make_unique<CodexReader>(); };
  codex.summary_reading = true;
  codex.pictures = [](const fs::path& p) { return transcript_pictures(TranscriptKind::Codex, p); };

  SessionSource& antigravity = t.emplace_back(row("antigravity", "Antigravity", 2));
  antigravity.files = antigravity_files;
  antigravity.keep = kNewestTranscripts;
  antigravity.lines = [] { return std::make_unique<AntigravityReader>(); };
  antigravity.summary_reading = true;
  antigravity.finish = add_antigravity_documents;
  antigravity.pictures = antigravity_pictures;

  // Cursor's composers, one database for all its sessions.
  SessionSource& cursor = t.emplace_back(row("cursor", "Cursor", 9));
  cursor.database = true;
  cursor.list = [](const ScanContext& c) { return database_entries("cursor", cursor_database_path(c.roots.roaming)); };
  cursor.read = [](const std::string& id) { return read_database_session("cursor", id); };

  SessionSource& copilot = t.emplace_back(row("copilot", "GitHub Copilot Chat", 5));
  copilot.files = [](const ScanContext& c) { return copilot_chat_files(c.roots.roaming); };
  copilot.read = read_copilot_chat_file;

  SessionSource& gemini = t.emplace_back(row("gemini-cli", "Gemini CLI", 4));
  gemini.files = [](const ScanContext& c) { return gemini_chat_files(c.roots.profile / ".gemini" / "tmp"); };
  gemini.read = read_gemini_chat_file;

  SessionSource& qwen = t.emplace_back(row("qwen-code", "Qwen Code", 4));
  qwen.files = [](const ScanContext& c) { return gemini_chat_files(c.roots.profile / ".qwen" / "tmp"); };
  qwen.read = read_gemini_chat_file;

  for (const auto& [id, name] : {std::pair{"cline", "Cline"}, std::pair{"roo-code", "Roo Code"},
                                 std::pair{"kilo-code", "Kilo Code"}}) {
    SessionSource& cline = t.emplace_back(row(id, name, 6));
    cline.files = [id = std::string(id)](const ScanContext& c) { return cline_task_files(c.roots.roaming, id); };
    cline.read = read_cline_task_file;
  }

  SessionSource& opencode = t.emplace_back(row("opencode", "OpenCode", 10));
  opencode.database = true;
  opencode.list = [](const ScanContext& c) {
    return database_entries("opencode", opencode_database_path(c.roots.profile));
  };
  opencode.read = [](const std::string& id) { return read_database_session("opencode", id); };

  SessionSource& cont = t.emplace_back(row("continue", "Continue", 7));
  cont.files = [](const ScanContext& c) { return continue_session_files(c.roots.profile); };
  cont.read = read_continue_session_file;

  // aider keeps its history in each project: the folders are the user's
  // project folders and the working folders of the sessions read so far.
  SessionSource& aider = t.emplace_back(row("aider", "Aider", 8));
  aider.files = [](const ScanContext& c) {
    return aider_history_files(aider_folders(c.catalogue.settings()->projects, c.catalogue.cached_working_folders()));
  };
  aider.read = read_aider_file;

  // The user's own folders, each with its own newest files.
  SessionSource& custom = t.emplace_back(row("custom", "Your folders", 11));
  custom.list = [](const ScanContext& c) {
    std::vector<ScanEntry> out;
    scan_custom_sources(custom_sources(*c.catalogue.settings()), out);
    return out;
  };
  custom.read = read_chat_export_file;
  custom.label = [](const Settings& s, const fs::path& path) { return custom_label(custom_sources(s), path.string()); };

  return t;
}

}  // namespace zelto
