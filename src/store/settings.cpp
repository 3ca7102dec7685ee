#include "store/settings.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>


#include "util/file.hpp"
#include "util/text.hpp"

namespace zelto {

namespace {

// Bumped on every save of the settings store.
std::atomic<std::uint64_t> g_written{0};

// A file whose modification time is this close to the time it was read may
// still change within the same tick of the file system's clock.
constexpr std::int64_t kRacyNs = 2'000'000'000;

std::int64_t ns_of(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::int64_t wall_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return ns_of(now);
}

bool off_only_when_false(const Json* v) { return !(v && v->is_boolean() && !v->get<bool>()); }

std::vector<std::string> texts_of(const Json* list) {
  std::vector<std::string> out;
  if (!list || !list->is_array()) return out;
  for (const Json& v : *list) {
    if (v.is_string()) out.push_back(v.get<std::string>());
  }
  return out;
}

}  // namespace

Settings settings_of(const Json& doc) {
  Settings s;
  s.edge_tab = off_only_when_false(member(doc, "edgeTab"));

  // The tolerant readers take anything but an object as having no members.
  const Json* dock = member(doc, "dock");
  if (dock) {
    s.dock.left = text_at(*dock, "side") == "left";
    if (const auto w = count_at(*dock, "width")) {
      s.dock.width = static_cast<std::int32_t>(
          std::clamp<std::uint64_t>(*w, kMinPanelWidth, kMaxPanelWidth));
    }
  }

  if (const Json* watch = member(doc, "watch")) {
    WatchSettings w;
    if (watch->is_object()) {
      w.window = !false_at(*watch, "window");
      w.clipboard = !false_at(*watch, "clipboard");
      w.exclude = texts_of(member(*watch, "exclude"));
      if (const Json* sources = object_at(*watch, "sources")) {
        for (auto it = sources->begin(); it != sources->end(); ++it) {
          if (it.value().is_boolean() && !it.value().get<bool>()) s.disabled_sources.insert(it.key());
        }
      }
    }
    s.watch = std::move(w);
  }

  if (const Json* custom = array_at(doc, "customSources")) {
    for (const Json& entry : *custom) {
      auto path = text_at(entry, "path");
      if (!path) continue;
      s.custom_sources.push_back({std::move(*path), text_at(entry, "name")});
    }
  }

  s.projects = texts_of(member(doc, "projects"));

  if (const Json* alerts = member(doc, "alerts")) {
    if (const auto pct = number_at(*alerts, "contextPct")) s.context_pct = *pct;
    s.reset_reminder = !false_at(*alerts, "resetReminder");
  }
  if (const Json* handoff = member(doc, "handoff")) s.auto_save = !false_at(*handoff, "autoSave");
  return s;
}

bool SettingsFile::Stamp::operator==(const Stamp& o) const {
  return present == o.present && dev == o.dev && ino == o.ino && size == o.size &&
         ns_of(mtime) == ns_of(o.mtime) && ns_of(ctime) == ns_of(o.ctime);
}

const SettingsFile::Loaded& SettingsFile::current() {
  Stamp now;
  struct stat st {};
  if (::stat(path_.c_str(), &st) == 0) {
    now = {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  }
  const std::uint64_t generation = g_written.load();
  if (stamp_ && *stamp_ == now && !racy_ && generation == generation_ && loaded_.settings) {
    return loaded_;
  }

  generation_ = generation;
  ++reads_;
  const std::int64_t read_at = wall_ns();
  std::optional<Json> doc;
  // Opening never waits on a named pipe put in the file's place, and only a
  // regular file is read. The stamp is the opened file's.
  if (auto file = open_regular_nonblocking(path_.string())) {
    const struct stat& fst = file->st();
    now = {true, fst.st_dev, fst.st_ino, fst.st_size, fst.st_mtim, fst.st_ctim};
    auto text = read_up_to(file->fd(), SIZE_MAX, static_cast<std::size_t>(fst.st_size));
    if (text && valid_utf8(*text)) doc = parse_json(*text);
  }
  stamp_ = now;
  racy_ = now.present && read_at - ns_of(now.mtime) < kRacyNs;
  loaded_.document = doc ? std::make_shared<const Json>(std::move(*doc)) : nullptr;
  loaded_.settings = std::make_shared<const Settings>(
      loaded_.document ? settings_of(*loaded_.document) : Settings{});
  return loaded_;
}

std::shared_ptr<const Settings> SettingsFile::get() {
  std::lock_guard lock(mu_);
  return current().settings;
}

std::shared_ptr<const Json> SettingsFile::document() {
  std::lock_guard lock(mu_);
  return current().document;
}

std::uint64_t SettingsFile::reads() const {
  std::lock_guard lock(mu_);
  return reads_;
}

namespace {

// The settings file of the data folder. The data folder follows the
// environment, so a new one takes the place of the old.
std::shared_ptr<SettingsFile> data_settings() {
  static std::mutex mu;
  static std::shared_ptr<SettingsFile> file;
  fs::path path = data_dir() / "settings.json";
  std::lock_guard lock(mu);
  if (!file || file->path() != path) file = std::make_shared<SettingsFile>(std::move(path));
  return file;
}

}  // namespace

std::shared_ptr<const Settings> current_settings() { return data_settings()->get(); }

std::shared_ptr<const Json> current_settings_document() { return data_settings()->document(); }

void settings_written() { g_written.fetch_add(1); }

}  // namespace zelto
