// The catalogue benchmark inside one process: a cold session list, warm
// lists, and a list after a transcript grew. HOME (and the XDG folders) must
// point at the generated home folder.
//   zelto-catalogue-bench GROW_FILE GROW_BYTES
// Prints KEY=VALUE lines; the grown file is cut back to its size afterwards.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "sessions/catalogue.hpp"
#include "sessions/parse.hpp"

namespace {

struct Sample {
  double wall = 0;  // seconds
  double cpu = 0;   // user + system seconds
};

double cpu_seconds() {
  rusage r{};
  ::getrusage(RUSAGE_SELF, &r);
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

long peak_kib() {
  rusage r{};
  ::getrusage(RUSAGE_SELF, &r);
  return r.ru_maxrss;
}

template <class F>
Sample measure(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = cpu_seconds();
  f();
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), cpu_seconds() - c0};
}

// Whole transcript lines taken from the file itself, repeated up to `bytes`.
std::string lines_to_append(const std::filesystem::path& file, std::size_t bytes) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  const std::streamoff from = std::max<std::streamoff>(0, size - (1 << 20));
  in.seekg(from);
  std::string tail(static_cast<std::size_t>(size - from), '\0');
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  const auto first = tail.find('\n');
  const auto last = tail.rfind('\n');
  const std::string chunk = tail.substr(first + 1, last - first);
  std::string out;
  while (out.size() < bytes) out += chunk;
  out.resize(bytes);
  out.resize(out.rfind('\n') + 1);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: zelto-catalogue-bench GROW_FILE GROW_BYTES\n";
    return 2;
  }
  const std::filesystem::path grow = argv[1];
  const std::size_t grow_bytes = std::stoull(argv[2]);
  std::size_t listed = 0;

  const Sample cold = measure([&] { listed = zelto::list_session_summaries().size(); });
  const long cold_peak = peak_kib();
  const auto after_cold = zelto::parse_counters();

  std::vector<Sample> warm;
  for (int i = 0; i < 9; ++i) warm.push_back(measure([] { zelto::list_session_summaries(); }));
  std::sort(warm.begin(), warm.end(), [](const Sample& a, const Sample& b) { return a.wall < b.wall; });

  const auto size_before = std::filesystem::file_size(grow);
  const std::string extra = lines_to_append(grow, grow_bytes);
  {
    std::ofstream out(grow, std::ios::binary | std::ios::app);
    out << extra;
  }
  const auto before_grow = zelto::parse_counters();
  const Sample grown = measure([] { zelto::list_session_summaries(); });
  const auto after_grow = zelto::parse_counters();
  std::filesystem::resize_file(grow, size_before);

  std::cout << "LISTED=" << listed << "\n"
            << "COLD_WALL=" << cold.wall << "\nCOLD_CPU=" << cold.cpu << "\nCOLD_PEAK_KIB=" << cold_peak << "\n"
            << "COLD_BYTES=" << after_cold.bytes_read << "\n"
            << "WARM_WALL=" << warm[warm.size() / 2].wall << "\nWARM_CPU=" << warm[warm.size() / 2].cpu << "\n"
            << "GROW_APPENDED=" << extra.size() << "\n"
            << "GROW_WALL=" << grown.wall << "\nGROW_CPU=" << grown.cpu << "\n"
            << "GROW_BYTES_READ=" << (after_grow.bytes_read - before_grow.bytes_read) << "\n"
            << "GROW_RESUMED=" << (after_grow.resumed_parses - before_grow.resumed_parses) << "\n"
            << "GROW_FULL=" << (after_grow.full_parses - before_grow.full_parses) << "\n"
            << "PEAK_KIB=" << peak_kib() << "\n";
  return 0;
}
