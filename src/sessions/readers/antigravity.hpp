// The Antigravity session reader: the step log of one brain folder and the
// Markdown documents kept beside it.
#pragma once

#include <simdjson.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "sessions/readers/lines_reader.hpp"
#include "sessions/readers/model.hpp"

namespace zelto {

// Reader for one step log (see LinesReader for keeping it between reads).
// The documents beside the log are added by add_antigravity_documents.
class AntigravityReader : public LinesReader {
 public:
  std::size_t feed(std::string_view text, bool final) override;
  std::unique_ptr<LinesReader> clone() const override {
    return std::make_unique<AntigravityReader>(*this);
  }

 private:
  void feed_line(std::string_view line);
  void step(const simdjson::dom::element& line);
  void tool_call(const std::optional<simdjson::dom::element>& call,
                 const std::optional<std::string>& ts);
  void count_cwd(std::string_view cwd);

  std::map<std::string, std::size_t, std::less<>> cwd_counts_;
  std::size_t best_count_ = 0;
  bool has_cwd_ = false;
  CommonFolder touched_;
};

// The Markdown documents of the session folder as artifacts, and the title
// that its task list gives.
void add_antigravity_documents(const std::filesystem::path& log, ParsedSession& session);

// `path` is the step log (<id>/.system_generated/logs/transcript.jsonl) and
// `text` its whole content. Never fails.
ParsedSession read_antigravity(const std::filesystem::path& path, std::string_view text);

// The session folder of a step log, its third parent
// (<id>/.system_generated/logs/transcript.jsonl); nothing when it has none.
std::optional<std::filesystem::path> antigravity_folder(const std::filesystem::path& log);

// The ".md" files directly inside the folder, sorted by name.
std::vector<std::filesystem::path> list_markdown_files(const std::filesystem::path& folder);

}  // namespace zelto
