// The catalogue benchmark inside one process: a cold session list, warm
// lists, and a list after a transcript grew. HOME (and the XDG folders) must
// point at the generated home folder.
//   zelto-catalogue-bench GROW_FILE GROW_BYTES
//   zelto-catalogue-bench growth SMALL_FILE LARGE_FILE GROW_BYTES
// The second form lists once, then appends GROW_BYTES of whole lines to the
// small transcript and lists again, then the same for the large one: what a
// growing transcript costs at two sizes. It then opens the large session
// (session_load through the command handler, its answer written into the
// text the page is given, as the panel's worker does and as zelto-host
// prints it): first, again unchanged, and again after an append.
//   zelto-catalogue-bench pictures FILE GROW_BYTES
// The third form lists once, then opens the session of FILE with its
// pictures, as the page always asks: first, again unchanged, and again after
// an append, each with the bytes the process read meanwhile.
// Prints KEY=VALUE lines; grown files are cut back to their sizes afterwards.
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

#include "lib/command.hpp"
#include "lib/commands.hpp"
#include "sessions/catalogue.hpp"
#include "sessions/summary.hpp"

namespace {

// The catalogue the benchmark lists and opens through, as the program keeps
// its own: one for the whole run.
zelto::Catalogue& bench_catalogue() {
  static zelto::Catalogue* c = new zelto::Catalogue();
  return *c;
}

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

void append(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out << bytes;
}

// One list after `bytes` were appended to `file`: its cost, what it read,
// and how much the peak resident size rose.
void measure_growth(const std::string& name, const std::filesystem::path& file, std::size_t bytes) {
  const std::string extra = lines_to_append(file, bytes);
  append(file, extra);
  const auto before = bench_catalogue().counters();
  const long peak_before = peak_kib();
  const Sample s = measure([] { bench_catalogue().list_summaries(); });
  const auto after = bench_catalogue().counters();
  std::cout << name << "_SIZE=" << std::filesystem::file_size(file) << "\n"
            << name << "_APPENDED=" << extra.size() << "\n"
            << name << "_WALL=" << s.wall << "\n"
            << name << "_CPU=" << s.cpu << "\n"
            << name << "_BYTES_READ=" << (after.bytes_read - before.bytes_read) << "\n"
            << name << "_RESUMED=" << (after.resumed_parses - before.resumed_parses) << "\n"
            << name << "_FULL=" << (after.full_parses - before.full_parses) << "\n"
            << name << "_PEAK_RISE_KIB=" << (peak_kib() - peak_before) << "\n";
}

int growth(const std::filesystem::path& small, const std::filesystem::path& large, std::size_t bytes) {
  const auto small_size = std::filesystem::file_size(small);
  const auto large_size = std::filesystem::file_size(large);
  const Sample cold = measure([] { bench_catalogue().list_summaries(); });
  std::cout << "COLD_WALL=" << cold.wall << "\nCOLD_PEAK_KIB=" << peak_kib() << "\n";
  // The first append after the cold list, then a second one.
  for (const char* round : {"", "2"}) {
    measure_growth(std::string("SMALL") + round, small, bytes);
    measure_growth(std::string("LARGE") + round, large, bytes);
  }
  std::filesystem::resize_file(small, small_size);
  std::filesystem::resize_file(large, large_size);

  // Opening the large session, opening it again unchanged, and again after
  // an append: the command with its answer written into the envelope the
  // page is given (on the worker that answers, never on the main loop), and
  // into the text zelto-host prints.
  zelto::InlineExecutor inline_executor;
  zelto::Dispatcher commands(inline_executor);
  zelto::add_session_commands(commands, bench_catalogue());
  const zelto::Json args = {{"id", "claude-code|" + large.string()}, {"withImages", false}};
  const auto open = [&](const std::string& name) {
    std::size_t envelope_bytes = 0, printed_bytes = 0;
    const auto made = bench_catalogue().counters().details_made;
    zelto::Answer answer = zelto::fail("not answered");
    const Sample load = measure([&] {
      commands.call("session_load", args, [&](zelto::Answer a) { answer = std::move(a); });
    });
    if (!answer) std::cerr << answer.error() << "\n";
    const Sample envelope = measure([&] { envelope_bytes = zelto::answer_envelope(answer).size(); });
    const Sample printed = measure([&] { printed_bytes = answer ? zelto::answer_text(*answer).size() : 0; });
    std::cout << name << "_WALL=" << (load.wall + envelope.wall) << "\n"
              << name << "_LOAD_WALL=" << load.wall << "\n"
              << name << "_ENVELOPE_WALL=" << envelope.wall << "\n"
              << name << "_HOST_WALL=" << (load.wall + printed.wall) << "\n"
              << name << "_REPLY_BYTES=" << envelope_bytes << "\n"
              << name << "_PRINTED_BYTES=" << printed_bytes << "\n"
              << name << "_DETAILS_WRITTEN=" << (bench_catalogue().counters().details_made - made) << "\n";
  };
  open("OPEN_FIRST");
  open("OPEN_UNCHANGED");
  append(large, lines_to_append(large, bytes));
  const auto before = bench_catalogue().counters();
  open("OPEN_GROWN");
  std::cout << "OPEN_GROWN_BYTES_READ=" << (bench_catalogue().counters().bytes_read - before.bytes_read) << "\n";
  std::filesystem::resize_file(large, large_size);
  return 0;
}

// Bytes this process read so far (read and pread calls of every thread).
std::uint64_t bytes_read_by_process() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

int pictures(const std::filesystem::path& file, std::size_t bytes) {
  const auto size = std::filesystem::file_size(file);
  bench_catalogue().list_summaries();
  zelto::InlineExecutor inline_executor;
  zelto::Dispatcher commands(inline_executor);
  zelto::add_session_commands(commands, bench_catalogue());
  const zelto::Json args = {{"id", "claude-code|" + file.string()}, {"withImages", true}};
  const auto open = [&](const std::string& name) {
    zelto::Answer answer = zelto::fail("not answered");
    const std::uint64_t read_before = bytes_read_by_process();
    const Sample load = measure([&] {
      commands.call("session_load", args, [&](zelto::Answer a) { answer = std::move(a); });
    });
    if (!answer) std::cerr << answer.error() << "\n";
    std::size_t images = 0;
    if (answer) {
      // Each picture of the answer names its file in the shots folder.
      const std::string text = zelto::answer_text(*answer);
      for (auto at = text.find("/shots/"); at != std::string::npos; at = text.find("/shots/", at + 1)) ++images;
    }
    std::cout << name << "_WALL=" << load.wall << "\n"
              << name << "_CPU=" << load.cpu << "\n"
              << name << "_READ=" << (bytes_read_by_process() - read_before) << "\n"
              << name << "_IMAGES=" << images << "\n";
  };
  std::cout << "SIZE=" << size << "\n";
  open("PICS_FIRST");
  open("PICS_UNCHANGED");
  const std::string extra = lines_to_append(file, bytes);
  append(file, extra);
  std::cout << "PICS_APPENDED=" << extra.size() << "\n";
  open("PICS_GROWN");
  std::filesystem::resize_file(file, size);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "pictures") return pictures(argv[2], std::stoull(argv[3]));
  if (argc == 5 && std::string(argv[1]) == "growth") return growth(argv[2], argv[3], std::stoull(argv[4]));
  if (argc != 3) {
    std::cerr << "usage: zelto-catalogue-bench GROW_FILE GROW_BYTES\n";
    return 2;
  }
  const std::filesystem::path grow = argv[1];
  const std::size_t grow_bytes = std::stoull(argv[2]);
  std::size_t listed = 0;

  const Sample cold = measure([&] { listed = bench_catalogue().list_summaries().size(); });
  const long cold_peak = peak_kib();
  long rss_pages = 0;
  if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
    long size = 0;
    if (std::fscanf(f, "%ld %ld", &size, &rss_pages) != 2) rss_pages = 0;
    std::fclose(f);
  }
  const auto after_cold = bench_catalogue().counters();
  // What the cache holds with events after the cold list: the list reads
  // summaries, so only sources without a summary reading leave any.
  const std::size_t opened = bench_catalogue().opened_sessions();
  const std::size_t event_bytes = bench_catalogue().event_cache_bytes();

  std::vector<Sample> warm;
  for (int i = 0; i < 9; ++i) warm.push_back(measure([] { bench_catalogue().list_summaries(); }));
  std::sort(warm.begin(), warm.end(), [](const Sample& a, const Sample& b) { return a.wall < b.wall; });

  const auto size_before = std::filesystem::file_size(grow);
  const std::string extra = lines_to_append(grow, grow_bytes);
  {
    std::ofstream out(grow, std::ios::binary | std::ios::app);
    out << extra;
  }
  const auto before_grow = bench_catalogue().counters();
  const Sample grown = measure([] { bench_catalogue().list_summaries(); });
  const auto after_grow = bench_catalogue().counters();
  std::filesystem::resize_file(grow, size_before);

  std::cout << "LISTED=" << listed << "\n"
            << "COLD_WALL=" << cold.wall << "\nCOLD_CPU=" << cold.cpu << "\nCOLD_PEAK_KIB=" << cold_peak << "\n"
            << "COLD_BYTES=" << after_cold.bytes_read << "\n"
            << "COLD_RSS_KIB=" << rss_pages * (::sysconf(_SC_PAGESIZE) / 1024) << "\n"
            << "CACHED_OPENED=" << opened << "\nCACHED_EVENT_BYTES=" << event_bytes << "\n"
            << "WARM_WALL=" << warm[warm.size() / 2].wall << "\nWARM_CPU=" << warm[warm.size() / 2].cpu << "\n"
            << "GROW_APPENDED=" << extra.size() << "\n"
            << "GROW_WALL=" << grown.wall << "\nGROW_CPU=" << grown.cpu << "\n"
            << "GROW_BYTES_READ=" << (after_grow.bytes_read - before_grow.bytes_read) << "\n"
            << "GROW_RESUMED=" << (after_grow.resumed_parses - before_grow.resumed_parses) << "\n"
            << "GROW_FULL=" << (after_grow.full_parses - before_grow.full_parses) << "\n"
            << "PEAK_KIB=" << peak_kib() << "\n";
  return 0;
}
