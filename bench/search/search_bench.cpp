// The session search and the sessions watcher on a generated home folder.
// HOME (and the XDG folders) must point at it.
//   zelto-search-bench search "QUERY" RUNS   warm searches after one cold list
//   zelto-search-bench watcher SECONDS       CPU time of idle watcher passes
// Prints KEY=VALUE lines.
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "sessions/catalogue.hpp"
#include "sessions/search.hpp"
#include "sessions/watcher.hpp"

namespace {

// The catalogue the benchmark lists and opens through, as the program keeps
// its own: one for the whole run.
zelto::Catalogue& bench_catalogue() {
  static zelto::Catalogue* c = new zelto::Catalogue();
  return *c;
}

double cpu_seconds() {
  rusage r{};
  ::getrusage(RUSAGE_SELF, &r);
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

double wall_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The resident size now, after giving freed memory back to the system.
long resident_kib() {
  ::malloc_trim(0);
  long size = 0, pages = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &size, &pages) != 2) pages = 0;
    std::fclose(f);
  }
  return pages * (::sysconf(_SC_PAGESIZE) / 1024);
}

int search(const std::string& query, int runs) {
  auto t0 = std::chrono::steady_clock::now();
  const std::size_t listed = bench_catalogue().list_summaries().size();
  std::cout << "LISTED=" << listed << "\nCOLD_LIST_WALL=" << wall_since(t0) << "\n";
  std::cout << "RSS_AFTER_LIST_KIB=" << resident_kib() << "\n";
  std::vector<double> walls, cpus, scans;
  for (int i = 0; i < runs; ++i) {
    t0 = std::chrono::steady_clock::now();
    (void)bench_catalogue().scan();
    scans.push_back(wall_since(t0));
  }
  std::sort(scans.begin(), scans.end());
  std::cout << "SCAN_PARSE_WALL=" << scans[scans.size() / 2] << "\n";
  std::size_t hits = 0;
  for (int i = 0; i < runs; ++i) {
    t0 = std::chrono::steady_clock::now();
    const double c0 = cpu_seconds();
    hits = zelto::search_sessions(bench_catalogue(), query).size();
    walls.push_back(wall_since(t0));
    cpus.push_back(cpu_seconds() - c0);
  }
  std::sort(walls.begin(), walls.end());
  std::sort(cpus.begin(), cpus.end());
  std::cout << "RSS_AFTER_SEARCH_KIB=" << resident_kib() << "\n";
  std::cout << "HITS=" << hits << "\nSEARCH_WALL=" << walls[walls.size() / 2]
            << "\nSEARCH_CPU=" << cpus[cpus.size() / 2] << "\n";
  return 0;
}

int watcher(int seconds) {
  zelto::WatcherHooks hooks = zelto::default_watcher_hooks(bench_catalogue());
  zelto::SessionsWatcher w(hooks);
  w.start();  // parses everything once, as the program's first attention step does
  w.pass();
  const int passes = std::max(1, seconds / 6);
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = cpu_seconds();
  for (int i = 0; i < passes; ++i) {
    std::this_thread::sleep_for(std::chrono::seconds(6));
    w.pass();
  }
  const double wall = wall_since(t0), cpu = cpu_seconds() - c0;
  std::cout << "WATCHER_PASSES=" << passes << "\nWATCHER_WALL=" << wall << "\nWATCHER_CPU=" << cpu
            << "\nWATCHER_CORE_PCT=" << cpu * 100.0 / wall << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "search" && argc == 4) return search(argv[2], std::stoi(argv[3]));
  if (mode == "watcher" && argc == 3) return watcher(std::stoi(argv[2]));
  std::cerr << "usage: zelto-search-bench search QUERY RUNS | watcher SECONDS\n";
  return 2;
}
