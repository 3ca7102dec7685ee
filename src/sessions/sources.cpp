#include "sessions/sources.hpp"

#include "sessions/antigravity.hpp"
#include "sessions/claude_code.hpp"
#include "sessions/codex.hpp"
#include "sessions/pictures.hpp"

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
  claude.complete = claude_code_context_window;
  claude.pictures = [](const fs::path& p) { return transcript_pictures(TranscriptKind::ClaudeCode, p); };

  SessionSource& codex = t.emplace_back(row("codex", "Codex", 2));
  codex.files = codex_files;
  codex.keep = kNewestTranscripts;
  codex.lines = [] { return std::make_unique<CodexReader>(); };
  codex.pictures = [](const fs::path& p) { return transcript_pictures(TranscriptKind::Codex, p); };

  SessionSource& antigravity = t.emplace_back(row("antigravity", "Antigravity", 2));
  antigravity.files = antigravity_files;
  antigravity.keep = kNewestTranscripts;
  antigravity.lines = [] { return std::make_unique<AntigravityReader>(); };
  antigravity.finish = add_antigravity_documents;
  antigravity.pictures = antigravity_pictures;

  // The other sources, listed once their readers join their rows. Step 3 of
  // the scan, the aider folder list, belongs to the aider row's `files`.
  t.emplace_back(row("cursor", "Cursor", 9)).database = true;

  t.emplace_back(row("copilot", "GitHub Copilot Chat", 5));

  t.emplace_back(row("gemini-cli", "Gemini CLI", 4));

  t.emplace_back(row("qwen-code", "Qwen Code", 4));

  t.emplace_back(row("cline", "Cline", 6));

  t.emplace_back(row("roo-code", "Roo Code", 6));

  t.emplace_back(row("kilo-code", "Kilo Code", 6));

  t.emplace_back(row("opencode", "OpenCode", 10)).database = true;

  t.emplace_back(row("continue", "Continue", 7));

  t.emplace_back(row("aider", "Aider", 8));

  t.emplace_back(row("custom", "Your folders", 11));

  return t;
}

const SessionSource* default_source(std::string_view id) {
  static const std::vector<SessionSource>* table = new std::vector<SessionSource>(default_sources());
  for (const auto& s : *table) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

}  // namespace zelto
