// The back end's typed view of the settings document, with its defaults. The
// page owns the document and writes it whole; the back end only reads it,
// and reads the file again only when it has changed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "store/paths.hpp"
#include "util/json.hpp"

namespace zelto {

// The panel's width: the range it is held to and the width it starts with.
inline constexpr std::int32_t kMinPanelWidth = 340;
inline constexpr std::int32_t kMaxPanelWidth = 720;
inline constexpr std::int32_t kDefaultPanelWidth = 440;

// The percentage of the context window (or of a usage limit) from which a
// live session counts as running low.
inline constexpr double kDefaultContextPct = 80.0;

// "/dock": the left edge only for a `side` of exactly "left"; a `width` only
// from a non-negative integer, held to kMinPanelWidth..kMaxPanelWidth
// (absent otherwise: the panel keeps the width it has).
struct DockSettings {
  bool left = false;
  std::optional<std::int32_t> width;
};

// "/watch": the window and clipboard watches are on unless exactly false;
// `exclude` keeps the texts of the list, in order.
struct WatchSettings {
  bool window = true;
  bool clipboard = true;
  std::vector<std::string> exclude;
};

// One entry of "/customSources" that has a text `path`; `name` when a text.
struct CustomSourceSetting {
  std::string path;
  std::optional<std::string> name;
};

struct Settings {
  bool edge_tab = true;  // "/edgeTab": off only when exactly false
  DockSettings dock;     // "/dock"
  // "/watch"; absent when the document holds no "/watch" at all, so that the
  // watch keeps what it was told last.
  std::optional<WatchSettings> watch;
  // The source ids that "/watch/sources" maps to exactly false.
  std::set<std::string, std::less<>> disabled_sources;
  std::vector<CustomSourceSetting> custom_sources;  // "/customSources"
  std::vector<std::string> projects;                // "/projects": its texts
  double context_pct = kDefaultContextPct;          // "/alerts/contextPct": any number
  bool reset_reminder = true;                       // "/alerts/resetReminder": off only when false
  bool auto_save = true;                            // "/handoff/autoSave": off only when false
};

// The view of a parsed document; anything that is not an object, a missing
// value and a value of the wrong type read as the default.
Settings settings_of(const Json& document);

// One settings file, read again only when it changed: its stamp (device,
// inode, size, modification and change times) differs from the one read, or
// it was written so recently that a change within the clock's granularity
// could hide behind an equal stamp (a file dated in the future counts as
// recent). A missing, unreadable or bad file reads
// as the defaults. Safe to call from any thread.
class SettingsFile {
 public:
  explicit SettingsFile(fs::path path) : path_(std::move(path)) {}

  const fs::path& path() const { return path_; }
  std::shared_ptr<const Settings> get();
  // The parsed document, or nothing when there is none (for pointer reads).
  std::shared_ptr<const Json> document();
  // How many times the file has been opened and read.
  std::uint64_t reads() const;

 private:
  struct Stamp {
    bool present = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};
    bool operator==(const Stamp& o) const;
  };
  struct Loaded {
    std::shared_ptr<const Json> document;
    std::shared_ptr<const Settings> settings;
  };
  const Loaded& current();

  fs::path path_;
  mutable std::mutex mu_;
  std::optional<Stamp> stamp_;  // nothing until the first read
  bool racy_ = false;           // written too recently to trust the stamp
  std::uint64_t generation_ = 0;
  std::uint64_t reads_ = 0;
  Loaded loaded_;
};

// The settings of the data folder's "settings" store, as they stand now.
std::shared_ptr<const Settings> current_settings();
// The parsed settings document of the data folder, or nothing.
std::shared_ptr<const Json> current_settings_document();

// Tells the readers that the settings store was just written.
void settings_written();

}  // namespace zelto
