// The project snapshot on a large project.
//
//   zelto-snapshot-bench generate DIR   writes the project's files: 30,000
//                                       source files in 3,000 folders and a
//                                       node_modules of 150,000 files
//   zelto-snapshot-bench run DIR [RUNS] times project_snapshot warm (RUNS
//                                       calls after one warm-up) and cold
//                                       (page cache dropped before each call,
//                                       when this process may do so), and
//                                       the walk and the git facts alone
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "context/git.hpp"
#include "context/snapshot.hpp"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// A small deterministic generator (splitmix64).
struct Rng {
  // The generator's whole state. Each next() advances it by a fixed step, so the same seed always
  // yields the same sequence.
  std::uint64_t s;
  std::uint64_t next() {
    std::uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Reduces by modulo, so n must not be 0. For example, below(10) picks one of the ten words.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

// Writes a file of about `size` bytes of code-like text, dated `mtime_s`.
void write_source(const fs::path& p, Rng& rng, std::size_t size, std::int64_t mtime_s) {
  // Ten words, matching the below(10) that picks them.
  static const char* const words[] = {"const", "value", "return", "export", "function",
                                      "import", "from", "await", "result", "config"};
  std::string text;
  text.reserve(size + 64);
  // Stops once the size is reached, so the text can run over by one word plus ";\n", at most 10
  // bytes. The reserve of size + 64 covers that.
  while (text.size() < size) {
    text += words[rng.below(10)];
    // About one word in eight ends a line.
    text += rng.below(8) == 0 ? ";\n" : " ";
  }
  // Expects the folder to exist already. If the open fails or the write is short, the path is
  // reported and the process exits with status 1.
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    std::perror(p.c_str());
    std::exit(1);
  }
  // Sets both the access and the modification time to mtime_s, in whole seconds.
  struct timespec ts[2] = {{mtime_s, 0}, {mtime_s, 0}};
  ::futimens(fd, ts);
  ::close(fd);
}

// Unlike write_source, creates the parent folders first.
void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  FILE* f = std::fopen(p.c_str(), "wb");
  if (!f) {
    std::perror(p.c_str());
    std::exit(1);
  }
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

int generate(const fs::path& root) {
  // A fixed seed makes every generate write the same sizes, words and times.
  Rng rng{42};
  const std::int64_t base = 1700000000;  // November 2023
  std::size_t files = 0;
  // 20 packages × 15 modules × 10 folders × 10 files = 30,000 source files.
  for (int pkg = 0; pkg < 20; ++pkg)
    for (int mod = 0; mod < 15; ++mod)
      for (int sub = 0; sub < 10; ++sub) {
        // Each file is 200 to 1,999 bytes long and dated from base up to 30,000,000 seconds later.
        const fs::path dir = root / "packages" / ("pkg" + std::to_string(pkg)) / "src" /
                             ("mod" + std::to_string(mod)) / ("sub" + std::to_string(sub));
        fs::create_directories(dir);
        for (int f = 0; f < 10; ++f, ++files)
          write_source(dir / ("file" + std::to_string(f) + ".ts"), rng, 200 + rng.below(1800),
                       base + static_cast<std::int64_t>(rng.below(30000000)));
      }
  // 1,500 packages × 100 files = 150,000 dependency files.
  for (int dep = 0; dep < 1500; ++dep) {
    const fs::path dir = root / "node_modules" / ("dep" + std::to_string(dep));
    fs::create_directories(dir / "lib");
    write_source(dir / "package.json", rng, 300, base);
    write_source(dir / "index.js", rng, 500, base);
    // These 98 files, plus package.json and index.js, make 100 files per package.
    for (int f = 0; f < 98; ++f)
      write_source(dir / "lib" / ("m" + std::to_string(f) + ".js"), rng, 100 + rng.below(400), base);
  }
  // Lists node_modules/ as ignored by git.
  write_text(root / ".gitignore", "node_modules/\n");
  write_text(root / "README.md", "# Bench project\n\nA generated monorepo.\n" + std::string(4000, '.'));
  write_text(root / "AGENTS.md", "Run the tests before committing.\n");
  write_text(root / "package.json", "{\"name\":\"bench\",\"private\":true,\"workspaces\":[\"packages/*\"]}\n");
  std::printf("generated %zu source files and 150000 dependency files in %s\n", files,
              root.c_str());
  return 0;
}

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

struct Stats {
  double min, p50, p95, max;
};

// Takes a copy so that sorting leaves the caller's times alone. The vector must not be empty. at()
// rounds q·(n−1) to the nearest index: with 20 runs, p50 is index 10 and p95 is index 18.
Stats stats(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  auto at = [&](double q) {
    const std::size_t i = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
  };
  return {v.front(), at(0.5), at(0.95), v.back()};
}

void report(const char* what, const std::vector<double>& times) {
  const Stats s = stats(times);
  std::printf("%-28s p50 %7.1f ms   p95 %7.1f ms   min %7.1f ms   max %7.1f ms   (%zu runs)\n",
              what, s.p50, s.p95, s.min, s.max, times.size());
}

// Syncs first so dirty pages are written and can be dropped. Writing 3 to drop_caches is permitted
// only to root. Without that permission the open fails and the result is false.
bool drop_page_cache() {
  ::sync();
  FILE* f = std::fopen("/proc/sys/vm/drop_caches", "w");
  if (!f) return false;
  const bool ok = std::fputs("3\n", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

// before runs outside the timed span, so dropping the cache is not counted. An empty before is
// skipped.
std::vector<double> time_runs(int runs, const std::function<void()>& before,
                              const std::function<void()>& body) {
  std::vector<double> out;
  for (int i = 0; i < runs; ++i) {
    if (before) before();
    const auto t0 = Clock::now();
    body();
    out.push_back(ms_since(t0));
  }
  return out;
}

int run(const std::string& root, int runs) {
  const zelto::SnapshotOptions options;
  // This first call also serves as the warm-up. If it fails, its error is printed and the run
  // exits 1.
  auto first = zelto::project_snapshot(root, options);
  if (!first) {
    std::fprintf(stderr, "%s\n", first.error().c_str());
    return 1;
  }
  const auto& snap = *first;
  std::printf("project: %s — files_total %llu, truncated %s, %zu tree lines, git %s\n",
              root.c_str(), static_cast<unsigned long long>(snap["files_total"].get<std::uint64_t>()),
              snap["truncated"].get<bool>() ? "true" : "false",
              static_cast<std::size_t>(std::count(snap["tree"].get_ref<const std::string&>().begin(),
                                                  snap["tree"].get_ref<const std::string&>().end(), '\n') + 1),
              snap["git"].is_null() ? "none" : ("branch " + snap["git"]["branch"].get<std::string>()).c_str());

  // Each body throws its result away. Only the time of each call is kept.
  const auto whole = [&] { (void)zelto::project_snapshot(root, options); };
  const auto walk = [&] { (void)zelto::walk_project(root, options); };
  const auto git = [&] { (void)zelto::git_facts(root, options.git); };

  report("project_snapshot warm", time_runs(runs, {}, whole));
  report("  walk alone, warm", time_runs(runs, {}, walk));
  report("  git facts alone, warm", time_runs(runs, {}, git));

  // Cold runs are a quarter of the warm ones and at least 1, so 20 runs give 5.
  const int cold_runs = std::max(1, runs / 4);
  // This first drop tests whether the process may drop the cache. time_runs then drops it again
  // before each cold call.
  if (drop_page_cache()) {
    report("project_snapshot cold", time_runs(cold_runs, drop_page_cache, whole));
    report("  walk alone, cold", time_runs(cold_runs, drop_page_cache, walk));
    report("  git facts alone, cold", time_runs(cold_runs, drop_page_cache, git));
  } else {
    std::printf("project_snapshot cold:       not measured (dropping the page cache needs root)\n");
  }
  // The target is only printed; nothing compares the times against it.
  std::printf("target: warm p95 under 250 ms\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "generate") return generate(argv[2]);
  // RUNS defaults to 20. A value that does not parse, or is below 1, becomes 1 through std::max.
  if (argc >= 3 && std::string(argv[1]) == "run")
    return run(argv[2], argc >= 4 ? std::max(1, std::atoi(argv[3])) : 20);
  std::fprintf(stderr,
               "usage: zelto-snapshot-bench generate DIR\n"
               "       zelto-snapshot-bench run DIR [RUNS]\n");
  return 2;
}
