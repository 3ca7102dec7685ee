// The database sources inside one process: a cold listing of each database
// (a listing that has never seen it), and the load of one session, timed for
// the largest session and for a small one of the same database, so that the
// cost per row can be compared.
//   zelto-db-bench CURSOR_DB OPENCODE_DB CURSOR_LARGEST OPENCODE_LARGEST
// Prints KEY=VALUE lines (seconds, counts).
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "sessions/readers/databases.hpp"

namespace {

template <class F>
double best_of(int runs, F&& f) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

// Loads the session and reports its time and event count under PREFIX.
void load(const std::string& prefix, const std::string& source, const std::string& id) {
  std::size_t events = 0;
  const double t = best_of(3, [&] {
    auto s = zelto::read_database_session(source, id);
    if (!s) {
      std::cerr << "db-bench: " << id << ": " << s.error() << "\n";
      std::exit(1);
    }
    events = s->events.size();
  });
  std::cout << prefix << "_SECONDS=" << t << "\n" << prefix << "_EVENTS=" << events << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: zelto-db-bench CURSOR_DB OPENCODE_DB CURSOR_LARGEST OPENCODE_LARGEST\n";
    return 2;
  }
  const std::string cursor = argv[1], opencode = argv[2];
  std::vector<std::string> cursor_ids, opencode_ids;
  const double cursor_list = best_of(3, [&] {
    zelto::DatabaseListing fresh;
    cursor_ids = fresh.list("cursor", cursor);
  });
  const double opencode_list = best_of(3, [&] {
    zelto::DatabaseListing fresh;
    opencode_ids = fresh.list("opencode", opencode);
  });
  std::cout << "CURSOR_LIST_SECONDS=" << cursor_list << "\nCURSOR_LISTED=" << cursor_ids.size() << "\n"
            << "OPENCODE_LIST_SECONDS=" << opencode_list << "\nOPENCODE_LISTED=" << opencode_ids.size() << "\n";
  load("CURSOR_LARGEST", "cursor", cursor + "#" + argv[3]);
  load("OPENCODE_LARGEST", "opencode", opencode + "#" + argv[4]);
  // A small session of each: the last listed (the oldest of the listing).
  if (!cursor_ids.empty()) load("CURSOR_SMALL", "cursor", cursor_ids.back());
  if (!opencode_ids.empty()) load("OPENCODE_SMALL", "opencode", opencode_ids.back());
  return 0;
}
