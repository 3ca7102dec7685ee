// The activity recorder left idle: its real thread, with the X foreground
// probe and GTK's clipboard watch, while one window of this program stays in
// front with one title and nothing is copied. Run on a display with a window
// manager (tests/targets/with_x.sh); HOME must point at a scratch folder.
//   zelto-recorder-bench SECONDS
// Prints KEY=VALUE lines: the recorder thread's CPU time, the whole
// process's, and the window entry the passes kept extending.
#include <gtk/gtk.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

#include "activity/history.hpp"
#include "activity/recorder.hpp"
#include "platform/display.hpp"
#include "platform/linux/gtk_clipboard_image.hpp"
#include "store/paths.hpp"

namespace {

std::set<long> threads() {
  std::set<long> out;
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) out.insert(std::stol(e.path().filename()));
  return out;
}

// A thread's user and system time, in seconds, from its stat line.
double thread_cpu(long tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(in, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double process_cpu() {
  rusage r{};
  ::getrusage(RUSAGE_SELF, &r);
  return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: zelto-recorder-bench SECONDS\n";
    return 2;
  }
  const int seconds = std::max(1, std::stoi(argv[1]));
  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << "recorder bench: no X display\n";
    return 1;
  }
  // The window in front: this program's, so that the recorder (told that it
  // is "zelto") records it and extends its entry on every pass.
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Quarterly report.odt");
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  while (gtk_events_pending()) gtk_main_iteration();

  const std::set<long> before = threads();
  // The history the program would own, in the bench's data folder; it
  // outlives the recorder's thread, which runs until the process ends.
  static auto* history = new zelto::ActivityHistory(zelto::data_dir() / "activity.json");
  zelto::start_activity_recorder(*history, zelto::gtk_clipboard_watch(), zelto::system_display(), "zelto");
  long recorder = 0;
  for (int i = 0; i < 100 && !recorder; ++i) {
    for (long tid : threads())
      if (!before.contains(tid)) recorder = tid;
    if (!recorder) g_usleep(10000);
  }
  if (!recorder) {
    std::cerr << "recorder bench: the recorder's thread did not start\n";
    return 1;
  }

  // One pass first, so that the window's entry exists, then the idle minute.
  g_timeout_add(1500, +[](gpointer) -> gboolean { gtk_main_quit(); return G_SOURCE_REMOVE; }, nullptr);
  gtk_main();
  const auto t0 = std::chrono::steady_clock::now();
  const double thread0 = thread_cpu(recorder), process0 = process_cpu();
  g_timeout_add_seconds(static_cast<guint>(seconds), +[](gpointer) -> gboolean {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
  gtk_main();
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double thread_s = thread_cpu(recorder) - thread0, process_s = process_cpu() - process0;

  const auto items = history->recent(zelto::kMaxItems);
  std::int64_t window_ms = -1;
  for (const auto& item : items)
    if (item.kind == "window" && item.title == "Quarterly report.odt") window_ms = item.dur;
  std::cout << "RECORDER_WALL=" << wall << "\nRECORDER_THREAD_CPU=" << thread_s
            << "\nRECORDER_THREAD_PCT=" << thread_s * 100.0 / wall << "\nRECORDER_PROCESS_CPU=" << process_s
            << "\nRECORDER_PROCESS_PCT=" << process_s * 100.0 / wall << "\nRECORDER_ENTRIES=" << items.size()
            << "\nRECORDER_WINDOW_MS=" << window_ms << "\n";
  // Passes that saw nothing would make the figure meaningless.
  if (items.size() != 1 || window_ms < static_cast<std::int64_t>(seconds - 2) * 1000) {
    std::cerr << "recorder bench: the recorder did not keep one growing window entry\n";
    return 1;
  }
  return 0;
}
