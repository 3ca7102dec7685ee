// Throughput of the Claude Code reader over a folder of transcripts, read the
// way the program reads them (a catalogue's parse: pieces of a few MB, the
// summary completed), with a fresh catalogue (an empty parse cache) for every
// run: first on one thread, then on all cores.
//
//   zelto-reader-bench DIR
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "sessions/catalogue.hpp"

namespace fs = std::filesystem;

namespace {

std::size_t parse_one(zelto::Catalogue& catalogue, const std::string& path) {
  const auto parsed = catalogue.parse("claude-code", path);
  return parsed ? parsed->events.size() : 0;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zelto-reader-bench DIR\n");
    return 2;
  }
  std::vector<std::string> files;
  std::uintmax_t bytes = 0;
  for (const auto& e : fs::directory_iterator(argv[1])) {
    if (e.is_regular_file() && e.path().extension() == ".jsonl") {
      files.push_back(e.path());
      bytes += e.file_size();
    }
  }
  std::sort(files.begin(), files.end());
  const double mb = static_cast<double>(bytes) / 1e6;

  // Warm the page cache so both runs and `wc -l` read from memory.
  std::size_t events = 0;
  {
    zelto::Catalogue warm;
    for (const auto& f : files) events += parse_one(warm, f);
  }

  zelto::Catalogue one;
  auto t0 = std::chrono::steady_clock::now();
  events = 0;
  for (const auto& f : files) events += parse_one(one, f);
  const double single = seconds_since(t0);

  zelto::Catalogue all;

  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::atomic<std::size_t> next{0}, parallel_events{0};
  t0 = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < threads; ++i) {
    pool.emplace_back([&] {
      for (std::size_t k; (k = next.fetch_add(1)) < files.size();) parallel_events += parse_one(all, files[k]);
    });
  }
  for (auto& t : pool) t.join();
  const double parallel = seconds_since(t0);

  const auto counters = all.counters();
  std::printf("reader: %zu files, %.1f MB, %zu events, read buffer %.1f MB\n", files.size(), mb,
              events, static_cast<double>(counters.peak_buffer) / 1e6);
  std::printf("reader: one thread   %.3f s  %7.0f MB/s\n", single, mb / single);
  std::printf("reader: %2u threads   %.3f s  %7.0f MB/s\n", threads, parallel, mb / parallel);
  std::printf("READER_SINGLE_SECONDS=%.4f\nREADER_PARALLEL_SECONDS=%.4f\n", single, parallel);
  return parallel_events == events ? 0 : 1;
}
