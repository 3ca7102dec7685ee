/*
 * Builds the table of session sources that the scan and the readers work from. Each SessionSource
 * gets its id, its display name from the embedded sources table, a scan step and a set of
 * callbacks: list its files or database entries, read one session, say whether the source is
 * present, and optionally attach pictures, a label or a listing note. The transcript sources
 * (claude-code, codex, antigravity) give file lists that a keep rule trims, plus a line reader.
 * Cursor and opencode share one database setup. The others read whole files through their own
 * reader.
 */
#include "sessions/sources.hpp"

#include <sys/stat.h>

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
#include "sessions/sources_data.hpp"
#include "store/settings.hpp"
#include "util/json.hpp"
#include "util/program.hpp"

namespace zelto {

namespace {

std::vector<fs::path> claude_code_files(const ScanContext& c) {
  // The transcripts directly inside each project folder.
  std::vector<fs::path> files;
  // Each project folder is listed once, links followed; depth 0 takes only the .jsonl files
  // directly inside it, not those of nested folders.
  for (const auto& project : list_subfolders(c.roots.profile / ".claude" / "projects")) {
    walk_transcripts(project, 0, files);
  }
  return files;
}

std::vector<fs::path> codex_files(const ScanContext& c) {
  std::vector<fs::path> files;
  // Depth 4 lets the walk descend four folder levels below "sessions" looking for .jsonl files.
  walk_transcripts(c.roots.profile / ".codex" / "sessions", 4, files);
  return files;
}

std::vector<fs::path> antigravity_files(const ScanContext& c) {
  std::vector<fs::path> files;
  // Each sub-folder of "brain" yields exactly one candidate path, in listing order, whether or not
  // the log exists.
  for (const auto& id : list_subfolders(c.roots.profile / ".gemini" / "antigravity" / "brain")) {
    // A missing log is dropped with the other non-files.
    files.push_back(id / ".system_generated" / "logs" / "transcript.jsonl");
  }
  return files;
}

void claude_code_context_window(SessionSummary& s) {
  // A window the reading already set is kept; only 0 is filled in.
  if (s.context_window != 0) return;
  // A model name holding "[1m]", or a context already past 200000 tokens, means the large window.
  // For example, 200001 tokens with no model gives 1000000, while 200000 tokens gives 200000.
  const bool big = (s.model && s.model->find("[1m]") != std::string::npos) ||
                   s.context_tokens >= 200001;
  s.context_window = big ? 1000000 : 200000;
}

// The sessions of one database, each stamped with the database's stamp.
std::vector<ScanEntry> database_entries(const std::string& source, const fs::path& database) {
  std::vector<ScanEntry> out;
  // One stamp for the whole database, taken before the listing; every entry of this listing
  // carries it.
  const FileStamp stamp = database_stamp(database.native());
  DatabaseList listed = database_session_listing(source, database);
  // The listing's note (set when it read only part of the store) is copied onto each entry, so
  // every session of a partial listing shows it.
  for (auto& id : listed.ids) out.push_back({source, fs::path(std::move(id)), stamp, listed.note});
  return out;
}

// The table's ids and names, in its order, read once.
const std::vector<std::pair<std::string, std::string>>& table_names() {
  // Parsed on the first call only; later calls return the same vector. A malformed table or a
  // wrong shape yields no rows, and then every display name is empty. Rows that are not objects
  // are skipped, and a missing id or name becomes an empty string.
  static const std::vector<std::pair<std::string, std::string>> rows = [] {
    std::vector<std::pair<std::string, std::string>> out;
    const Json j = Json::parse(kSourcesJson, nullptr, /*allow_exceptions=*/false);
    if (!j.is_object() || !j.contains("sources") || !j["sources"].is_array()) return out;
    for (const Json& row : j["sources"]) {
      if (row.is_object()) out.emplace_back(row.value("id", std::string()), row.value("name", std::string()));
    }
    return out;
  }();
  return rows;
}

SessionSource row(std::string id, int scan_step) {
  SessionSource s;
  // The name is looked up before `id` is moved into the row; the reverse order would look up an
  // empty id.
  s.name = std::string(source_display_name(id));
  s.id = std::move(id);
  s.scan_step = scan_step;
  return s;
}

bool is_folder(const fs::path& p) {
  struct stat st {};
  // stat follows links, so a link to a folder counts; any failure, such as a missing path or a
  // denied permission, counts as no folder.
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Found when the folder under the home folder is one.
SourcePresence home_folder(fs::path under_home) {
  // The relative path is captured by value, so the predicate outlives the argument; the settings
  // and the PATH text are ignored.
  return [under_home = std::move(under_home)](const ScanRoots& r, const Settings&, std::string_view) {
    return is_folder(r.profile / under_home);
  };
}

// A source kept in one database file: its sessions are listed from it and
// each read by its "database#key" id; found when the database is a file.
void database_source(SessionSource& s, fs::path (*file)(const ScanRoots&)) {
  s.database = true;
  s.database_file = file;
  // The path is recomputed from the roots on each call, so a source keeps working with whatever
  // roots a scan passes.
  s.list = [id = s.id, file](const ScanContext& c) { return database_entries(id, file(c.roots)); };
  s.read = [id = s.id](const std::string& session) { return read_database_session(id, session); };
  s.found = [file](const ScanRoots& r, const Settings&, std::string_view) { return is_database_file(file(r)); };
  // What the last listing of the database said of it; never waits for one.
  s.listing_note = [id = s.id, file](const ScanRoots& r, const Settings&) { return database_listing().note(id, file(r)); };
}

// Pictures that stand in a transcript's lines: noted by the reading with
// events, saved from the lines it noted.
void transcript_pictures_of(SessionSource& s, TranscriptKind kind) {
  s.picture_lines = [kind](std::string_view line) { return noted_line_pictures(kind, line); };
  // When the reading noted picture lines, only those are used; otherwise the whole transcript is
  // scanned by its kind.
  s.pictures = [kind](const fs::path& p, const PictureLines* noted) {
    return noted ? noted_pictures(kind, p, *noted) : transcript_pictures(kind, p);
  };
}

}  // namespace

std::string_view source_display_name(std::string_view id) {
  // Linear search in table order: the first row with the id wins, and an unknown id gives an empty
  // view. A found name points into the static table, so it stays valid.
  for (const auto& [row_id, name] : table_names()) {
    if (row_id == id) return name;
  }
  return {};
}

std::vector<SessionSource> default_sources() {
  std::vector<SessionSource> t;

  // Each reference into `t` is used only until the next emplace_back, which may move the vector's
  // elements; a later use would need its own lookup.
  SessionSource& claude = t.emplace_back(row("claude-code", 2));
  claude.files = claude_code_files;
  claude.keep = kNewestTranscripts;
  claude.lines = [] { return std::make_unique<ClaudeCodeReader>(); };
  claude.summary_reading = true;
  // Only claude-code fills in a missing context window after reading.
  claude.complete = claude_code_context_window;
  transcript_pictures_of(claude, TranscriptKind::ClaudeCode);
  claude.found = home_folder(".claude/projects");

  SessionSource& codex = t.emplace_back(row("codex", 2));
  codex.files = codex_files;
  codex.keep = kNewestTranscripts;
  codex.lines = [] { return std::make_unique<CodexReader>(); };
  codex.summary_reading = true;
  transcript_pictures_of(codex, TranscriptKind::Codex);
  codex.found = home_folder(".codex/sessions");

  SessionSource& antigravity = t.emplace_back(row("antigravity", 2));
  antigravity.files = antigravity_files;
  antigravity.keep = kNewestTranscripts;
  antigravity.lines = [] { return std::make_unique<AntigravityReader>(); };
  antigravity.summary_reading = true;
  antigravity.finish = add_antigravity_documents;
  // Antigravity's pictures ignore any noted lines and are always collected from the path.
  antigravity.pictures = [](const fs::path& p, const PictureLines*) { return antigravity_pictures(p); };
  antigravity.found = home_folder(".gemini/antigravity");

  // Cursor's composers, one database for all its sessions.
  SessionSource& cursor = t.emplace_back(row("cursor", 9));
  // A capture-less lambda, so it converts to the plain function pointer database_source takes.
  database_source(cursor, [](const ScanRoots& r) { return cursor_database_path(r.roaming); });

  SessionSource& copilot = t.emplace_back(row("copilot", 5));
  copilot.files = [](const ScanContext& c) { return copilot_chat_files(c.roots.roaming); };
  copilot.read = read_copilot_chat_file;
  // Found when any of the chat editor products has a workspaceStorage folder under the roaming
  // folder.
  copilot.found = [](const ScanRoots& r, const Settings&, std::string_view) {
    for (const auto product : kChatEditorProducts) {
      if (is_folder(r.roaming / product / "User" / "workspaceStorage")) return true;
    }
    return false;
  };

  SessionSource& gemini = t.emplace_back(row("gemini-cli", 4));
  gemini.files = [](const ScanContext& c) { return gemini_chat_files(c.roots.profile / ".gemini" / "tmp"); };
  gemini.read = read_gemini_chat_file;
  gemini.found = home_folder(".gemini/tmp");

  SessionSource& qwen = t.emplace_back(row("qwen-code", 4));
  // Qwen reuses the Gemini lister and reader with its own folder.
  qwen.files = [](const ScanContext& c) { return gemini_chat_files(c.roots.profile / ".qwen" / "tmp"); };
  qwen.read = read_gemini_chat_file;
  qwen.found = home_folder(".qwen/tmp");

  // The three sources share one setup. Each lambda captures its own std::string copy of the id,
  // which selects the extension folder.
  for (const char* id : {"cline", "roo-code", "kilo-code"}) {
    SessionSource& cline = t.emplace_back(row(id, 6));
    cline.files = [id = std::string(id)](const ScanContext& c) { return cline_task_files(c.roots.roaming, id); };
    cline.read = read_cline_task_file;
    cline.found = [id = std::string(id)](const ScanRoots& r, const Settings&, std::string_view) {
      for (const auto product : kEditorProducts) {
        if (is_folder(r.roaming / product / "User" / "globalStorage" / extension_folder(id))) return true;
      }
      return false;
    };
  }

  SessionSource& opencode = t.emplace_back(row("opencode", 10));
  database_source(opencode, [](const ScanRoots& r) { return opencode_database_path(r.profile); });

  SessionSource& cont = t.emplace_back(row("continue", 7));
  cont.files = [](const ScanContext& c) { return continue_session_files(c.roots.profile); };
  cont.read = read_continue_session_file;
  cont.found = home_folder(".continue/sessions");

  // aider keeps its history in each project: the folders are the user's
  // project folders and the working folders of the sessions read so far.
  SessionSource& aider = t.emplace_back(row("aider", 8));
  aider.files = [](const ScanContext& c) {
    // The folders come from the settings' projects plus the working folders of the sessions cached
    // so far, so the list can widen as more sessions are read.
    return aider_history_files(aider_folders(c.catalogue.settings()->projects, c.catalogue.cached_working_folders()));
  };
  aider.read = read_aider_file;
  // A history in a project folder counts as much as the program on PATH (it
  // may live in a virtual environment).
  aider.found = [](const ScanRoots&, const Settings& settings, std::string_view path_var) {
    // Here no catalogue is at hand, so only the project folders are searched (an empty set of
    // working folders).
    return find_program_in("aider", path_var).has_value() ||
           !aider_history_files(aider_folders(settings.projects, {})).empty();
  };

  // The user's own folders, each with its own newest files.
  SessionSource& custom = t.emplace_back(row("custom", 11));
  // Custom folders skip the files-and-keep path: scan_custom_sources appends the entries of each
  // folder directly.
  custom.list = [](const ScanContext& c) {
    std::vector<ScanEntry> out;
    scan_custom_sources(custom_sources(*c.catalogue.settings()), out);
    return out;
  };
  custom.read = [](const std::string& path) { return read_chat_export_file(path); };
  // The file is opened through the user's folders; a path that lies outside them returns the error
  // text instead of a session.
  custom.read_in_folders = [](const Settings& s, const std::string& path) -> tl::expected<ParsedSession, std::string> {
    auto file = open_custom_file(custom_sources(s), path);
    if (!file) return tl::make_unexpected(file.error());
    return read_chat_export_file(*file, path);
  };
  custom.label = [](const Settings& s, const fs::path& path) { return custom_label(custom_sources(s), path.string()); };
  // Present as soon as the settings name at least one custom folder.
  custom.found = [](const ScanRoots&, const Settings& s, std::string_view) { return !custom_sources(s).empty(); };
  custom.listing_note = [](const ScanRoots&, const Settings& s) { return custom_sources_note(custom_sources(s)); };

  return t;
}

}  // namespace zelto
