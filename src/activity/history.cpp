#include "activity/history.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "store/settings.hpp"
#include "store/store.hpp"
#include "util/file.hpp"
#include "util/text.hpp"

namespace zelto {

namespace {

// Larger files are not ours to read: 800 entries of at most a few KB each.
constexpr std::size_t kMaxFileBytes = std::size_t{32} << 20;

std::optional<std::int64_t> as_i64(const Json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(u);
  }
  return std::nullopt;
}

std::optional<std::uint64_t> as_u64(const Json& v) {
  if (v.is_number_unsigned()) return v.get<std::uint64_t>();
  if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v.get<std::int64_t>());
  return std::nullopt;
}

std::optional<Item> item_from(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  const Json* id = member(v, "id");
  const Json* ts = member(v, "ts");
  const Json* dur = member(v, "dur");
  if (!id || !ts || !dur) return std::nullopt;
  Item item;
  const auto id_v = as_u64(*id);
  const auto ts_v = as_i64(*ts);
  const auto dur_v = as_i64(*dur);
  if (!id_v || !ts_v || !dur_v) return std::nullopt;
  item.id = *id_v;
  item.ts = *ts_v;
  item.dur = *dur_v;
  for (auto [key, field] : {std::pair{"kind", &item.kind}, std::pair{"app", &item.app},
                            std::pair{"title", &item.title}, std::pair{"text", &item.text}}) {
    auto s = text_at(v, key);
    if (!s) return std::nullopt;
    *field = std::move(*s);
  }
  return item;
}

}  // namespace

Json write_item_json(const Item& item) {
  Json o = Json::object();
  o["id"] = item.id;
  o["ts"] = item.ts;
  o["kind"] = item.kind;
  o["app"] = item.app;
  o["title"] = item.title;
  o["text"] = item.text;
  o["dur"] = item.dur;
  return o;
}

Json write_items_json(const std::vector<Item>& items) {
  Json a = Json::array();
  for (const Item& item : items) a.push_back(write_item_json(item));
  return a;
}

std::optional<std::vector<Item>> read_items(std::string_view text) {
  if (!valid_utf8(text)) return std::nullopt;
  // The keys seen in each open object, innermost last: a repeated key
  // anywhere fails the text, as does nesting beyond the limit.
  std::vector<std::set<std::string>> open;
  bool bad = false;
  auto check = [&](int depth, nlohmann::detail::parse_event_t event, Json& parsed) {
    using E = nlohmann::detail::parse_event_t;
    if (bad) return false;
    if (depth > kMaxJsonDepth) {
      bad = true;
      return false;
    }
    switch (event) {
      case E::object_start: open.emplace_back(); break;
      case E::object_end:
        if (!open.empty()) open.pop_back();
        break;
      case E::key:
        if (open.empty() || !open.back().insert(parsed.get<std::string>()).second) {
          bad = true;
          return false;
        }
        break;
      default: break;
    }
    return true;
  };
  Json doc = Json::parse(text.begin(), text.end(), check, /*allow_exceptions=*/false);
  if (bad || doc.is_discarded() || !doc.is_array()) return std::nullopt;
  std::vector<Item> items;
  items.reserve(doc.size());
  for (const Json& element : doc) {
    auto item = item_from(element);
    if (!item) return std::nullopt;
    items.push_back(std::move(*item));
  }
  return items;
}

ActivityHistory::ActivityHistory(std::filesystem::path file) : file_(std::move(file)) {}

void ActivityHistory::set_announce(std::function<void(const Json&)> announce) {
  std::lock_guard lock(announce_mu_);
  announce_ = std::move(announce);
}

Item ActivityHistory::push(Item item) {
  item.id = next_id_.fetch_add(1);
  {
    std::lock_guard lock(mu_);
    items_.push_back(item);
    while (items_.size() > kMaxItems) items_.pop_front();
  }
  dirty_.store(true);
  std::function<void(const Json&)> announce;
  {
    std::lock_guard lock(announce_mu_);
    announce = announce_;
  }
  if (announce) announce(write_item_json(item));
  return item;
}

void ActivityHistory::save() {
  std::lock_guard saving(save_mu_);
  if (!dirty_.exchange(false)) return;
  std::vector<Item> copy;
  {
    std::lock_guard lock(mu_);
    copy.assign(items_.begin(), items_.end());
  }
  const std::string bytes = write_items_json(copy).dump(-1, ' ', false, Json::error_handler_t::replace);
  (void)write_atomic(file_, bytes, 0600);
}

void ActivityHistory::load() {
  auto file = open_regular_nonblocking(file_.string(), AT_FDCWD, O_NOFOLLOW);
  if (!file) return;
  auto text = read_up_to(file->fd(), kMaxFileBytes, static_cast<std::size_t>(file->st().st_size));
  if (!text || text->size() > kMaxFileBytes) return;
  auto items = read_items(*text);
  if (!items) return;
  std::uint64_t largest = 0;
  for (const Item& item : *items) largest = std::max(largest, item.id);
  // An id of 2^64-1 leaves nowhere to go but round; the counter wraps as
  // unsigned arithmetic does.
  next_id_.store(largest + 1);
  std::lock_guard lock(mu_);
  items_.assign(std::make_move_iterator(items->begin()), std::make_move_iterator(items->end()));
}

std::vector<Item> ActivityHistory::recent(std::size_t n) const {
  std::lock_guard lock(mu_);
  const std::size_t take = std::min(n, items_.size());
  return std::vector<Item>(items_.end() - static_cast<std::ptrdiff_t>(take), items_.end());
}

void ActivityHistory::clear() {
  {
    std::lock_guard lock(mu_);
    items_.clear();
  }
  dirty_.store(true);
  save();
}

WatchConfig ActivityHistory::watch_config() const {
  std::lock_guard lock(watch_mu_);
  return watch_;
}

void ActivityHistory::set_watch_config(WatchConfig config) {
  std::lock_guard lock(watch_mu_);
  watch_ = std::move(config);
}

void ActivityHistory::apply_watch_settings() {
  const auto settings = current_settings();
  if (!settings->watch) return;
  const WatchSettings& watch = *settings->watch;
  set_watch_config(WatchConfig{watch.window, watch.clipboard, watch.exclude});
}

Item note_item(std::string_view kind, std::string_view title, std::string_view text, std::int64_t ts) {
  Item item;
  item.kind = (kind == "screenshot" || kind == "zelto" || kind == "note") ? std::string(kind) : "note";
  item.app = "Zelto";
  item.title = cut_chars(lossy_utf8(title), 200);
  item.text = cut_chars(lossy_utf8(text), 600);
  item.ts = ts;
  item.dur = 0;
  return item;
}

}  // namespace zelto
