// The Claude Code reader's summary reading, apart from the file reading:
// every transcript of a folder is loaded into memory first, then read for
// its summary on one thread (best of three rounds), so that a change to the
// line reading shows without the noise of the page cache and the threads.
// With --check, every transcript's summary read from its lines is compared
// with the summary of its whole reading (events and all); a difference is
// printed and fails the run.
//
//   zelto-summary-bench DIR [--check]
#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sessions/catalogue.hpp"
#include "sessions/readers/model.hpp"
#include "sessions/readers/claude_code.hpp"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> transcripts(const fs::path& dir) {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file() && e.path().extension() == ".jsonl") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// What the list and the usage estimate read of a session.
std::string listed(const zelto::ParsedSession& s) {
  zelto::Json samples = zelto::Json::array(), prompts = zelto::Json::array();
  for (const auto& u : s.usage_samples) samples.push_back({u.time, u.tokens});
  for (const auto t : s.prompt_times) prompts.push_back(t);
  return zelto::Json{{"summary", zelto::summary_json(s.summary)}, {"samples", samples}, {"prompts", prompts}}.dump();
}

int check(const std::vector<fs::path>& files) {
  int differ = 0;
  for (const auto& f : files) {
    zelto::Catalogue catalogue;
    const auto brief = catalogue.summarize("claude-code", f);
    const auto whole = catalogue.parse("claude-code", f);
    if (!brief || !whole) {
      std::printf("unreadable: %s\n", f.c_str());
      ++differ;
      continue;
    }
    if (listed(*brief) != listed(*whole)) {
      std::printf("the summary differs from the whole reading: %s\n", f.c_str());
      ++differ;
    }
  }
  std::printf("checked %zu transcripts, %d differ\n", files.size(), differ);
  return differ == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: zelto-summary-bench DIR [--check]\n");
    return 2;
  }
  const auto files = transcripts(argv[1]);
  if (argc > 2 && std::string(argv[2]) == "--check") return check(files);

  std::vector<simdjson::padded_string> texts;
  std::size_t bytes = 0;
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    const std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bytes += s.size();
    texts.emplace_back(s);
  }
  double best = 1e9;
  std::size_t users = 0;
  for (int round = 0; round < 3; ++round) {
    users = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (const auto& t : texts) {
      zelto::ClaudeCodeReader reader;
      reader.read_summary_only();
      reader.feed(std::string_view(t.data(), t.size()), true);
      users += reader.result().dropped.users;
    }
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  std::printf("summary reading: %zu files, %.1f MB, one thread %.3f s, %.0f MB/s (%zu prompts)\n", files.size(),
              static_cast<double>(bytes) / 1e6, best, static_cast<double>(bytes) / 1e6 / best, users);
  std::printf("SUMMARY_SECONDS=%.4f\n", best);
  return 0;
}
