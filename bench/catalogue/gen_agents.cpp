// Generates the other assistants' stores for the catalogue benchmark,
// deterministically from a seed: Gemini CLI and Qwen Code chats, Continue
// sessions, Cline-family tasks, Copilot chat sessions (documents and patch
// logs), Aider histories, chat exports, Cursor's state database and
// OpenCode's database.
//   zelto-gen-agents HOME CONFIG EXTRA SEED
// HOME is the profile folder, CONFIG the roaming folder ($XDG_CONFIG_HOME);
// the Aider projects and the chat-export folder go under EXTRA, and
// EXTRA/settings.json gets the "projects" and "customSources" they need.
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "gen_words.hpp"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

using gen::pick;
using gen::rng;
using gen::words;

std::string hex(std::size_t n) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += d[pick(0, 15)];
  return out;
}

std::string uuid() { return hex(8) + "-" + hex(4) + "-" + hex(4) + "-" + hex(4) + "-" + hex(12); }

std::string iso(std::int64_t ms) {
  const std::time_t t = ms / 1000;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  char frac[8];
  std::snprintf(frac, sizeof frac, ".%03dZ", static_cast<int>(ms % 1000));
  return std::string(buf) + frac;
}

std::string project() { return "/home/dev/projects/app-" + std::to_string(pick(0, 7)); }

void write_file(const fs::path& p, const std::string& text, std::int64_t mtime_ms) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
  const std::time_t secs = mtime_ms / 1000;
  fs::last_write_time(p, fs::file_time_type::clock::now() -
                             std::chrono::seconds(std::time(nullptr) - secs));
}

std::int64_t g_time = 1760000000000;  // advances as sessions are written
std::int64_t next_time() { return g_time += static_cast<std::int64_t>(pick(60000, 3600000)); }

void gemini_chats(const fs::path& tmp, int count) {
  for (int i = 0; i < count; ++i) {
    std::int64_t t = next_time();
    json messages = json::array();
    const int turns = static_cast<int>(pick(10, 60));
    for (int k = 0; k < turns; ++k) {
      messages.push_back({{"id", uuid()}, {"timestamp", iso(t += 5000)}, {"type", "user"}, {"content", words(pick(5, 60))}});
      json calls = json::array();
      for (int c = 0, n = static_cast<int>(pick(0, 3)); c < n; ++c) {
        calls.push_back({{"id", uuid()}, {"name", "read_file"}, {"args", {{"absolute_path", project() + "/src/" + hex(6) + ".ts"}}},
                         {"status", pick(0, 9) ? "success" : "error"}, {"resultDisplay", words(pick(10, 200))},
                         {"description", words(6)}});
      }
      messages.push_back({{"id", uuid()}, {"timestamp", iso(t += 20000)}, {"type", "gemini"}, {"content", words(pick(40, 400))},
                          {"model", "gemini-2.5-pro"}, {"toolCalls", calls},
                          {"tokens", {{"input", pick(1000, 90000)}, {"cached", pick(0, 5000)}, {"output", pick(10, 900)}}}});
    }
    const json doc = {{"sessionId", uuid()}, {"projectHash", hex(64)}, {"startTime", iso(t - turns * 25000)},
                      {"lastUpdated", iso(t)}, {"messages", messages}};
    write_file(tmp / hex(64) / "chats" / ("session-" + std::to_string(i) + ".json"), doc.dump(2), t);
  }
}

void continue_sessions(const fs::path& dir, int count) {
  json index = json::array();
  for (int i = 0; i < count; ++i) {
    const std::int64_t t = next_time();
    json history = json::array();
    for (int k = 0, n = static_cast<int>(pick(10, 50)); k < n; ++k) {
      history.push_back({{"message", {{"role", "user"}, {"content", words(pick(5, 60))}}}, {"contextItems", json::array()}});
      history.push_back({{"message", {{"role", "assistant"}, {"content", words(pick(40, 400))},
                                      {"toolCalls", {{{"id", uuid()}, {"type", "function"},
                                                      {"function", {{"name", "read_file"},
                                                                    {"arguments", json({{"filepath", project() + "/a.py"}}).dump()}}}}}}}}});
      history.push_back({{"message", {{"role", "tool"}, {"content", words(pick(10, 100))}}}});
    }
    const std::string id = uuid();
    const json doc = {{"sessionId", id}, {"title", words(5)}, {"workspaceDirectory", "file://" + project()},
                      {"history", history}};
    index.push_back({{"sessionId", id}, {"title", words(5)}, {"dateCreated", std::to_string(t)}});
    write_file(dir / (id + ".json"), doc.dump(), t);
  }
  write_file(dir / "sessions.json", index.dump(), g_time);
}

void cline_tasks(const fs::path& config, int count) {
  const char* exts[] = {"saoudrizwan.claude-dev", "rooveterinaryinc.roo-cline", "kilocode.kilo-code"};
  const char* editors[] = {"Code", "Cursor", "Windsurf"};
  for (int i = 0; i < count; ++i) {
    std::int64_t t = next_time();
    const fs::path task = config / editors[i % 3] / "User" / "globalStorage" / exts[i % 3] / "tasks" / std::to_string(t);
    json api = json::array(), ui = json::array();
    api.push_back({{"role", "user"}, {"content", {{{"type", "text"}, {"text", "<task>\n" + words(30) + "\n</task>"}},
                                                  {{"type", "text"}, {"text", "<environment_details>\n# Current Working Directory (" + project() + ") Files\n</environment_details>"}}}}});
    for (int k = 0, n = static_cast<int>(pick(10, 60)); k < n; ++k) {
      api.push_back({{"role", "assistant"}, {"content", {{{"type", "text"}, {"text", words(pick(30, 300)) + "\n<read_file>\n<path>src/" + hex(5) + ".ts</path>\n</read_file>"}}}}});
      api.push_back({{"role", "user"}, {"content", {{{"type", "text"}, {"text", "[read_file for 'src/x.ts'] Result:\n" + words(pick(50, 500))}}}}});
      ui.push_back({{"ts", t += 10000}, {"type", "say"}, {"say", "text"}, {"text", words(20)}});
    }
    write_file(task / "ui_messages.json", ui.dump(), t);
    write_file(task / "api_conversation_history.json", api.dump(), t);
  }
}

json copilot_request(std::int64_t t) {
  json response = json::array();
  response.push_back({{"kind", "markdownContent"}, {"value", {{"value", words(pick(30, 300))}}}});
  response.push_back({{"kind", "toolInvocationSerialized"}, {"toolId", "copilot_readFile"},
                      {"pastTenseMessage", {{"value", "Read [](file://" + project() + "/x.ts)"},
                                            {"uris", {{"file://" + project() + "/x.ts", {{"path", "/x.ts"}}}}}}}});
  response.push_back({{"value", words(pick(20, 200))}});
  return {{"requestId", uuid()}, {"timestamp", t}, {"message", {{"text", words(pick(5, 60))}}},
          {"modelId", "copilot/gpt-4.1"}, {"promptTokens", pick(1000, 60000)}, {"response", response}};
}

void copilot_sessions(const fs::path& config, int count) {
  for (int i = 0; i < count; ++i) {
    std::int64_t t = next_time();
    const fs::path ws = config / (i % 4 ? "Code" : "Code - Insiders") / "User" / "workspaceStorage" / hex(32);
    write_file(ws / "workspace.json", json({{"folder", "file://" + project()}}).dump(), t);
    const int n = static_cast<int>(pick(5, 40));
    const std::string id = uuid();
    if (i % 2 == 0) {
      json requests = json::array();
      for (int k = 0; k < n; ++k) requests.push_back(copilot_request(t += 30000));
      const json doc = {{"version", 3}, {"sessionId", id}, {"creationDate", t}, {"customTitle", words(4)}, {"requests", requests}};
      write_file(ws / "chatSessions" / (id + ".json"), doc.dump(), t);
    } else {
      // A patch log: the empty session, then each request appended, then its result set.
      std::string log = json({{"kind", 0}, {"v", {{"version", 3}, {"sessionId", id}, {"creationDate", t}, {"requests", json::array()}}}}).dump() + "\n";
      for (int k = 0; k < n; ++k) {
        log += json({{"kind", 2}, {"k", {"requests"}}, {"v", {copilot_request(t += 30000)}}}).dump() + "\n";
        log += json({{"kind", 1}, {"k", {"requests", k, "result"}}, {"v", {{"timings", {{"totalElapsed", 900}}}}}}).dump() + "\n";
      }
      write_file(ws / "chatSessions" / (id + ".jsonl"), log, t);
    }
  }
}

void aider_histories(const fs::path& projects, int count, json& project_list) {
  for (int i = 0; i < count; ++i) {
    std::int64_t t = next_time();
    const fs::path dir = projects / ("aider-" + std::to_string(i));
    std::string text;
    for (int run = 0; run < 3; ++run) {
      text += "\n# aider chat started at 2025-10-0" + std::to_string(run + 1) + " 10:00:00\n\n";
      text += "> Aider v0.86.1\n> Main model: sonnet with diff edit format\n\n";
      for (int k = 0, n = static_cast<int>(pick(5, 30)); k < n; ++k) {
        text += "#### " + words(pick(5, 40)) + "\n\n" + words(pick(50, 400)) + "\n\n> Applied edit to src/" + hex(4) + ".py\n\n";
      }
    }
    write_file(dir / ".aider.chat.history.md", text, t);
    project_list.push_back(dir.string());
  }
}

void chat_exports(const fs::path& dir, int count) {
  for (int i = 0; i < count; ++i) {
    const std::int64_t t = next_time();
    json messages = json::array();
    for (int k = 0, n = static_cast<int>(pick(10, 80)); k < n; ++k) {
      messages.push_back({{"role", k % 2 ? "assistant" : "user"}, {"content", words(pick(10, 300))}});
    }
    write_file(dir / ("exported_chat_about_the_build_" + std::to_string(i) + ".json"),
               json({{"title", words(4)}, {"messages", messages}}).dump(), t);
  }
}

// ---- databases -----------------------------------------------------------

void exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::cerr << "gen: " << (err ? err : "?") << " in " << sql << "\n";
    std::exit(1);
  }
}

struct Insert {
  sqlite3_stmt* st = nullptr;
  Insert(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &st, nullptr); }
  ~Insert() { sqlite3_finalize(st); }
  Insert& text(int i, const std::string& v) {
    sqlite3_bind_text(st, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Insert& blob(int i, const std::string& v) {
    sqlite3_bind_blob(st, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Insert& num(int i, std::int64_t v) {
    sqlite3_bind_int64(st, i, v);
    return *this;
  }
  Insert& null(int i) {
    sqlite3_bind_null(st, i);
    return *this;
  }
  void run() {
    if (sqlite3_step(st) != SQLITE_DONE) {
      std::cerr << "gen: insert failed\n";
      std::exit(1);
    }
    sqlite3_reset(st);
  }
};

sqlite3* create_db(const fs::path& path) {
  fs::create_directories(path.parent_path());
  fs::remove(path);
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::exit(1);
  exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
  return db;
}

// 2,000 composers and 200,000 bubbles (about 500 MB). Bubbles are written in
// time order across the composers, as the editor writes them, so that one
// composer's bubbles lie spread over the file. The first composer is the
// largest, with 4,000 bubbles.
void cursor_db(const fs::path& path, int composers, int bubbles) {
  sqlite3* db = create_db(path);
  exec(db, "CREATE TABLE ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB);"
           "CREATE TABLE cursorDiskKV (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB);");
  exec(db, "BEGIN;");
  struct Composer {
    std::string id;
    std::string folder;
    std::int64_t created;
    json headers = json::array();
  };
  std::vector<Composer> list;
  for (int c = 0; c < composers; ++c) list.push_back({uuid(), project(), next_time()});
  Insert bubble(db, "INSERT INTO cursorDiskKV (key, value) VALUES (?1, ?2)");
  const int largest = 4000;
  std::int64_t t = list.front().created;
  for (int b = 0; b < bubbles; ++b) {
    const std::size_t c = b < largest * 2 && b % 2 == 0 ? 0 : 1 + pick(0, list.size() - 2);
    Composer& owner = list[c];
    const std::string id = uuid();
    const int type = owner.headers.size() % 2 ? 2 : 1;
    json v = {{"_v", 3}, {"type", type}, {"bubbleId", id}, {"createdAt", iso(t += 1500)},
              {"text", words(type == 1 ? pick(5, 60) : pick(60, 260))}, {"richText", words(pick(90, 150))},
              {"isAgentic", true}, {"unifiedMode", 2}};
    if (type == 2 && pick(0, 2) == 0) {
      v["toolFormerData"] = {{"name", "read_file"}, {"status", "completed"},
                             {"rawArgs", json({{"target_file", owner.folder + "/src/" + hex(5) + ".ts"},
                                               {"explanation", words(8)}}).dump()},
                             {"result", words(40)}};
      v["codeBlocks"] = {{{"uri", {{"fsPath", owner.folder + "/src/" + hex(5) + ".ts"}}}, {"content", words(30)}}};
    }
    bubble.text(1, "bubbleId:" + owner.id + ":" + id).blob(2, v.dump()).run();
    owner.headers.push_back({{"bubbleId", id}, {"type", type}});
  }
  for (auto& c : list) {
    const json doc = {{"_v", 10}, {"composerId", c.id}, {"name", words(4)}, {"createdAt", c.created},
                      {"lastUpdatedAt", c.created + static_cast<std::int64_t>(c.headers.size()) * 1500},
                      {"unifiedMode", "agent"}, {"fullConversationHeadersOnly", c.headers},
                      {"context", {{"folderSelections", {{{"uri", {{"fsPath", c.folder}, {"scheme", "file"}}}}}}}}};
    bubble.text(1, "composerData:" + c.id).blob(2, doc.dump()).run();
  }
  exec(db, "COMMIT;");
  sqlite3_close(db);
  std::cout << "CURSOR_LARGEST=" << list.front().id << "\n";
}

// About 200 sessions (a tenth of them sub-sessions) with 52,000 messages, a
// user's and the assistant's answer in turn (about 200 MB). The first session
// is the largest, with 3,000 turns.
void opencode_db(const fs::path& path, int sessions, int messages) {
  sqlite3* db = create_db(path);
  exec(db,
       "CREATE TABLE session (id TEXT PRIMARY KEY, project_id TEXT, parent_id TEXT, slug TEXT, "
       "directory TEXT, title TEXT, version TEXT, time_created INTEGER, time_updated INTEGER);"
       "CREATE TABLE message (id TEXT PRIMARY KEY, session_id TEXT, time_created INTEGER, "
       "time_updated INTEGER, data TEXT);"
       "CREATE TABLE part (id TEXT PRIMARY KEY, message_id TEXT, session_id TEXT, "
       "time_created INTEGER, time_updated INTEGER, data TEXT);"
       "CREATE TABLE todo (session_id TEXT, content TEXT, status TEXT, priority TEXT, position INTEGER, "
       "time_created INTEGER, time_updated INTEGER);"
       "CREATE INDEX message_session_idx ON message(session_id);"
       "CREATE INDEX part_session_idx ON part(session_id);"
       "CREATE INDEX part_message_idx ON part(message_id);");
  exec(db, "BEGIN;");
  std::vector<std::string> ids;
  std::vector<std::int64_t> created, updated;
  Insert s(db, "INSERT INTO session (id, project_id, parent_id, slug, directory, title, version, time_created, time_updated) "
               "VALUES (?1, 'p', ?2, 'slug', ?3, ?4, '1.0.0', ?5, ?6)");
  for (int i = 0; i < sessions; ++i) {
    ids.push_back("ses_" + hex(24));
    created.push_back(next_time());
    updated.push_back(created.back());
  }
  Insert m(db, "INSERT INTO message (id, session_id, time_created, time_updated, data) VALUES (?1, ?2, ?3, ?3, ?4)");
  Insert p(db, "INSERT INTO part (id, message_id, session_id, time_created, time_updated, data) VALUES (?1, ?2, ?3, ?4, ?4, ?5)");
  std::int64_t t = created.front();
  std::size_t i = 0;
  for (int k = 0; k < messages; ++k) {
    if (k % 2 == 0) i = k < 6000 ? 0 : pick(1, ids.size() - 1);
    const std::string mid = "msg_" + hex(24);
    const bool user = k % 2 == 0;
    t += 2000;
    updated[i] = t;
    json data = user ? json{{"role", "user"}, {"time", {{"created", t}}}}
                     : json{{"role", "assistant"}, {"modelID", "claude-sonnet-4"}, {"providerID", "anthropic"},
                            {"tokens", {{"input", pick(100, 9000)}, {"output", pick(10, 900)}}}};
    m.text(1, mid).text(2, ids[i]).num(3, t).text(4, data.dump()).run();
    const int parts = user ? 1 : static_cast<int>(pick(1, 3));
    for (int q = 0; q < parts; ++q) {
      json part = q == 1 ? json{{"type", "tool"}, {"tool", "read"}, {"callID", hex(10)},
                                {"state", {{"status", "completed"}, {"input", {{"filePath", "/home/dev/projects/app/src/" + hex(5) + ".ts"}}},
                                           {"output", words(pick(100, 500))}, {"title", "src/x.ts"}}}}
                         : json{{"type", "text"}, {"text", words(user ? pick(5, 60) : pick(100, 700))}};
      p.text(1, "prt_" + hex(24)).text(2, mid).text(3, ids[i]).num(4, t + q).text(5, part.dump()).run();
    }
  }
  for (int i = 0; i < sessions; ++i) {
    if (i % 10 == 9) {
      s.text(1, ids[i]).text(2, ids[i - 1]);
    } else {
      s.text(1, ids[i]).null(2);
    }
    s.text(3, project()).text(4, words(5)).num(5, created[i]).num(6, updated[i]).run();
  }
  Insert todo(db, "INSERT INTO todo (session_id, content, status, priority, position) VALUES (?1, ?2, ?3, 'high', ?4)");
  for (int k = 0; k < 5; ++k) todo.text(1, ids.front()).text(2, words(6)).text(3, k < 2 ? "completed" : "pending").num(4, k).run();
  exec(db, "COMMIT;");
  sqlite3_close(db);
  std::cout << "OPENCODE_LARGEST=" << ids.front() << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: zelto-gen-agents HOME CONFIG EXTRA SEED\n";
    return 2;
  }
  const fs::path home = argv[1], config = argv[2], extra = argv[3];
  rng.seed(std::stoull(argv[4]));
  gemini_chats(home / ".gemini" / "tmp", 20);
  gemini_chats(home / ".qwen" / "tmp", 20);
  continue_sessions(home / ".continue" / "sessions", 40);
  cline_tasks(config, 40);
  copilot_sessions(config, 40);
  json projects = json::array();
  aider_histories(extra / "projects", 10, projects);
  chat_exports(extra / "chats", 20);
  const json settings = {{"projects", projects},
                         {"customSources", {{{"name", "Exports"}, {"path", (extra / "chats").string()}}}}};
  std::ofstream(extra / "settings.json") << settings.dump(2);
  cursor_db(config / "Cursor" / "User" / "globalStorage" / "state.vscdb", 2000, 200000);
  opencode_db(home / ".local" / "share" / "opencode" / "opencode.db", 200, 52000);
  return 0;
}
