// The activity history: what the user worked in and copied, newest last,
// capped in memory and kept in the data folder as activity.json.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace zelto {

struct Item {
  std::uint64_t id = 0;
  std::int64_t ts = 0;    // Unix ms at which the entry started
  std::string kind;       // "window", "clipboard", "screenshot", "zelto", "note"
  std::string app;
  std::string title;
  std::string text;
  std::int64_t dur = 0;   // ms a "window" entry lasted; 0 for the others
};

// The entries held after every append.
inline constexpr std::size_t kMaxItems = 800;

// {id, ts, kind, app, title, text, dur}, in that order.
Json write_item_json(const Item& item);
Json write_items_json(const std::vector<Item>& items);

// One JSON array of complete items and nothing after it. An element with a
// missing, repeated or wrongly typed key fails the whole text.
std::optional<std::vector<Item>> read_items(std::string_view text);

// What the recorder watches.
struct WatchConfig {
  bool window = true;
  bool clipboard = true;
  std::vector<std::string> exclude;  // as the user gave them
};

// One history, kept in `file`, with the watch settings the recorder reads
// on each pass. The program makes one on data_dir()/activity.json and hands
// it to the recorder and the commands. Any thread.
class ActivityHistory {
 public:
  explicit ActivityHistory(std::filesystem::path file);

  WatchConfig watch_config() const;
  void set_watch_config(WatchConfig config);
  // The watch settings from the settings document's "/watch"; the defaults
  // stay when there is none, and an entry that is not an object resets them.
  void apply_watch_settings();

  // Called with each new entry's JSON form, outside the lock.
  void set_announce(std::function<void(const Json&)> announce);

  // Appends with the next id, drops the oldest beyond kMaxItems, marks the
  // history changed and announces the entry. Answers the stored entry.
  Item push(Item item);

  // Writes the file when the history changed since the last save. Saves are
  // serialised, so an older copy never replaces a newer file. Failures are
  // silent; the next change brings the next attempt.
  void save();

  // Replaces the history by the file's entries, all of them, and continues
  // the ids after the largest; an unreadable file leaves it empty.
  void load();

  // The newest `n` entries, oldest first.
  std::vector<Item> recent(std::size_t n) const;

  // Removes every entry and saves the empty history; ids continue.
  void clear();

  // Runs `fn` on the entries under the lock (for changes in place, which
  // neither mark the history changed nor announce anything).
  template <class Fn>
  auto with_items(Fn&& fn) {
    std::lock_guard lock(mu_);
    return fn(items_);
  }

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  mutable std::mutex mu_;
  std::deque<Item> items_;
  std::atomic<std::uint64_t> next_id_{1};
  std::atomic<bool> dirty_{false};
  std::mutex save_mu_;
  std::mutex announce_mu_;
  std::function<void(const Json&)> announce_;
  mutable std::mutex watch_mu_;
  WatchConfig watch_;
};

// Builds a note entry as the page asks for one: an unknown kind becomes
// "note", the title is cut to 200 characters and the text to 600.
Item note_item(std::string_view kind, std::string_view title, std::string_view text, std::int64_t ts);

}  // namespace zelto
