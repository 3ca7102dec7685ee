#include "sessions/parse.hpp"

#include <fcntl.h>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <variant>

#include "sessions/agent_source.hpp"
#include "sessions/antigravity.hpp"
#include "sessions/claude_code.hpp"
#include "sessions/codex.hpp"
#include "sessions/databases.hpp"
#include "sessions/file_text.hpp"
#include "store/paths.hpp"
#include "util/sat.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace zelto {

namespace {

using Clock = std::chrono::steady_clock;

// Transcripts are read in pieces of this size, so that parsing many of them
// at once needs only a few pieces in memory, not whole files.
constexpr std::size_t kChunk = std::size_t{4} << 20;
// How many bytes at the start of a file and before the point where reading
// stopped are compared to decide that the file only grew.
constexpr std::size_t kWindow = 4096;

// What it takes to read on in a transcript that grew: the reader as it
// stood after the last complete line, and marks to recognise the same file.
struct Resume {
  dev_t dev = 0;
  ino_t ino = 0;
  std::uint64_t offset = 0;  // bytes of complete lines read
  std::string head;          // the file's first bytes (up to kWindow)
  std::string before;        // the bytes just before `offset` (up to kWindow)
  // The reader's events live in the cached session (moved out, not copied).
  bool events_taken = false;
  std::variant<ClaudeCodeReader, CodexReader> reader;
};

struct Entry {
  Stamp stamp;
  Clock::time_point stored;
  ParsedSessionPtr session;
  std::unique_ptr<Resume> resume;
};

using Key = std::pair<std::string, std::string>;  // source id, path text

struct Cache {
  std::mutex mu;
  std::map<Key, Entry> entries;
  // One parse in flight per key; callers that miss meanwhile wait for it.
  std::map<Key, std::shared_future<ParsedSessionPtr>> in_flight;
};

Cache& cache() {
  static Cache* c = new Cache();  // outlives detached threads at exit
  return *c;
}

std::atomic<std::uint64_t> g_full{0}, g_resumed{0}, g_bytes{0};

bool read_exact(int fd, char* out, std::size_t n, off_t at) {
  while (n > 0) {
    const ssize_t got = ::pread(fd, out, n, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    n -= static_cast<std::size_t>(got);
    at += got;
  }
  return true;
}

bool same_bytes(int fd, const std::string& expect, std::uint64_t at) {
  std::string got(expect.size(), '\0');
  return read_exact(fd, got.data(), got.size(), static_cast<off_t>(at)) && got == expect;
}

bool blank(std::string_view s) {
  for (char c : s) {
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  }
  return true;
}

struct LinesResult {
  std::optional<ParsedSession> session;
  std::unique_ptr<Resume> resume;
  bool resumed = false;
};

// Reads a JSON Lines transcript into a reader of type R, going on from
// `old` when the file is the same one and only grew since; anything else is
// read from the start.
template <class R>
LinesResult read_lines(const fs::path& path, std::unique_ptr<Resume> old,
                       const ParsedSessionPtr& previous) {
  LinesResult out;
  auto file = open_regular_file(path.string());
  if (!file) {
    out.resume = std::move(old);
    return out;
  }
  const int fd = file->fd();
  const struct stat& st = file->st();

  auto state = std::make_unique<Resume>();
  state->dev = st.st_dev;
  state->ino = st.st_ino;
  R reader;
  const bool can_resume =
      old && std::holds_alternative<R>(old->reader) && old->dev == st.st_dev &&
      old->ino == st.st_ino && static_cast<std::uint64_t>(st.st_size) >= old->offset &&
      (!old->events_taken || previous) && same_bytes(fd, old->head, 0) &&
      same_bytes(fd, old->before, old->offset - old->before.size());
  if (can_resume) {
    reader = std::move(std::get<R>(old->reader));
    if (old->events_taken) reader.restore(*previous);
    state->offset = old->offset;
    state->head = std::move(old->head);
    state->before = std::move(old->before);
    out.resumed = true;
  }
  old.reset();

  // One read buffer per thread, kept between files: a fresh one for every
  // file would be zero-filled and page-faulted in again each time.
  thread_local std::unique_ptr<char[]> buf;
  thread_local std::size_t cap = 0;
  std::size_t len = 0;
  off_t pos = static_cast<off_t>(state->offset);
  std::uint64_t bytes = 0;
  bool failed = false;
  for (;;) {
    if (cap < len + kChunk + simdjson::SIMDJSON_PADDING) {
      // A line longer than a piece makes the buffer grow to hold it.
      const std::size_t grown = std::max(len + kChunk, cap * 2) + simdjson::SIMDJSON_PADDING;
      std::unique_ptr<char[]> bigger(new char[grown]);
      if (len) std::memcpy(bigger.get(), buf.get(), len);
      buf = std::move(bigger);
      cap = grown;
    }
    const ssize_t n = ::pread(fd, buf.get() + len, kChunk, pos);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed = true;
      break;
    }
    if (n == 0) break;
    pos += n;
    len += static_cast<std::size_t>(n);
    bytes += static_cast<std::uint64_t>(n);
    const void* nl = ::memrchr(buf.get(), '\n', len);
    if (!nl) continue;  // one line longer than a piece: read more of it
    const std::size_t complete = static_cast<const char*>(nl) - buf.get() + 1;
    const std::string_view lines(buf.get(), complete);
    // The readers take lines as stored (the padding after them is in the
    // buffer) and replace invalid UTF-8 line by line, which gives what
    // replacing it in the whole file gives.
    reader.feed(lines, false);
    if (state->head.size() < kWindow) {
      state->head.append(lines.substr(0, kWindow - state->head.size()));
    }
    if (complete >= kWindow) {
      state->before.assign(lines.substr(complete - kWindow));
    } else {
      state->before.append(lines);
      if (state->before.size() > kWindow) state->before.erase(0, state->before.size() - kWindow);
    }
    state->offset += complete;
    std::memmove(buf.get(), buf.get() + complete, len - complete);
    len -= complete;
  }
  g_bytes += bytes;
  if (failed) return out;

  const std::string_view tail(buf.get(), len);
  if (!blank(tail)) {
    // An unfinished last line is read into a copy, so that the kept reader
    // stops at the last complete line and reads it again once it is whole.
    R fork(reader);
    const simdjson::padded_string fixed = padded_text(tail);
    fork.feed(std::string_view(fixed.data(), fixed.size()), true);
    out.session = fork.take_result();
    state->events_taken = false;
  } else {
    out.session = reader.take_result();
    state->events_taken = true;
  }
  if (cap > 2 * kChunk + simdjson::SIMDJSON_PADDING) {
    // Give back what one very long line took.
    buf.reset();
    cap = 0;
  }
  reader.release_buffers();
  state->reader = std::move(reader);
  out.resume = std::move(state);
  return out;
}

std::optional<ParsedSession> read_session(std::string_view source, const fs::path& path,
                                          std::unique_ptr<Resume>& resume,
                                          const ParsedSessionPtr& previous) {
  if (source == "claude-code" || source == "codex") {
    LinesResult r = source == "codex" ? read_lines<CodexReader>(path, std::move(resume), previous)
                                      : read_lines<ClaudeCodeReader>(path, std::move(resume), previous);
    resume = std::move(r.resume);
    if (r.session) ++(r.resumed ? g_resumed : g_full);
    return std::move(r.session);
  }
  if (source == "antigravity") {
    auto text = read_file_text(path);
    if (!text) return std::nullopt;
    g_bytes += text->size();
    ++g_full;
    return read_antigravity(path, std::string_view(text->data(), text->size()));
  }
  if (is_sqlite_source(source)) {
    auto session = read_database_session(source, path_text(path));
    if (!session) return std::nullopt;
    ++g_full;
    return std::move(*session);
  }
  if (is_agent_source(source)) {
    auto read = read_agent_session(source, path.string());
    if (!read) return std::nullopt;
    ++g_full;
    return std::move(*read);
  }
  return std::nullopt;
}

std::optional<std::int64_t> parse_i64(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool negative = false;
  std::size_t i = 0;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return std::nullopt;
  std::int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    const int d = s[i] - '0';
    if (__builtin_mul_overflow(v, std::int64_t{10}, &v)) return std::nullopt;
    if (__builtin_sub_overflow(v, std::int64_t{d}, &v)) return std::nullopt;  // built negative
  }
  if (negative) return v;
  if (v == INT64_MIN) return std::nullopt;
  return -v;
}

std::optional<std::uint32_t> parse_u32(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : digits) {
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(v);
}

}  // namespace

bool is_sqlite_source(std::string_view source) { return source == "opencode" || source == "cursor"; }

Stamp session_stamp(std::string_view source, const fs::path& path) {
  if (!is_sqlite_source(source)) return file_stamp(path);
  return database_stamp(path_text(path));
}

std::optional<std::int64_t> limit_reset_time(std::string_view text, std::int64_t limit_at) {
  if (const auto bar = text.find('|'); bar != std::string_view::npos) {
    if (const auto v = parse_i64(trim_ws(text.substr(bar + 1)))) return codex_reset_time(*v);
  }
  const std::string lower = to_lower(text);
  const auto at = lower.find("reset");
  if (at == std::string::npos) return std::nullopt;
  const auto digit = lower.find_first_of("0123456789", at);
  if (digit == std::string::npos) return std::nullopt;
  const std::string hour_digits = leading_digits(std::string_view(lower).substr(digit));
  auto hour = parse_u32(hour_digits);
  if (!hour) return std::nullopt;
  std::uint32_t minute = 0;
  std::size_t rest_at = digit + hour_digits.size();
  if (rest_at < lower.size() && lower[rest_at] == ':') {
    const std::string minute_digits = leading_digits(std::string_view(lower).substr(rest_at + 1));
    minute = parse_u32(minute_digits).value_or(0);
    rest_at += 1 + minute_digits.size();
  }
  const std::string_view rest = trim_ws(std::string_view(lower).substr(rest_at));
  if (rest.substr(0, 2) == "pm") {
    if (*hour <= 11) *hour += 12;
  } else if (rest.substr(0, 2) == "am") {
    if (*hour == 12) *hour = 0;
  } else if (hour_digits.size() > 2) {
    return std::nullopt;
  }
  if (minute > 59 || *hour > 23) return std::nullopt;
  auto when = local_time_on_day(limit_at, *hour, minute);
  if (!when) return std::nullopt;
  if (*when <= limit_at) *when = sat_add(*when, std::int64_t{86400000});
  return when;
}

void complete_summary(ParsedSession& p, std::string_view source, const std::string& path_text,
                      const Stamp& stamp) {
  SessionSummary& s = p.summary;
  s.source = std::string(source);
  s.path = path_text;
  s.id = s.source + "|" + path_text;
  if (s.updated == 0) s.updated = stamp.modified;
  s.size = stamp.size;

  std::uint64_t users = 0, assistants = 0, tools = 0, images = 0;
  const SessionEvent* last_user = nullptr;
  for (const auto& e : p.events) {
    switch (e.kind) {
      case EventKind::User:
        ++users;
        if (s.first_prompt.empty()) s.first_prompt = cut_chars(e.text, 400);
        last_user = &e;
        break;
      case EventKind::Assistant: ++assistants; break;
      case EventKind::Tool:
      case EventKind::Todo:
      case EventKind::Task: ++tools; break;
      case EventKind::Image: ++images; break;
      default: break;
    }
  }
  if (last_user) s.last_prompt = cut_chars(last_user->text, 400);
  s.user_turns = sat_u32(users);
  s.assistant_turns = sat_u32(assistants);
  s.tool_calls = sat_u32(tools);
  s.images = sat_u32(images);

  if (!s.limit_hit) {
    const std::size_t n = p.events.size();
    for (std::size_t k = 0; k < 6 && k < n; ++k) {
      const SessionEvent& e = p.events[n - 1 - k];
      if (e.kind != EventKind::Note && e.kind != EventKind::Result &&
          e.kind != EventKind::Assistant && e.kind != EventKind::Error) {
        continue;
      }
      if (!has_limit_phrase(to_lower(e.text))) continue;
      s.limit_hit = true;
      s.limit_note = cut_chars(e.text, 180);
      s.limit_at = rfc3339_to_ms(e.ts).value_or(stamp.modified);
      if (!s.resets_at) s.resets_at = limit_reset_time(e.text, *s.limit_at);
      break;
    }
  }

  if (trim_ws(s.title).empty()) {
    std::string title;
    std::string_view rest = s.first_prompt;
    while (!rest.empty()) {
      const auto nl = rest.find('\n');
      std::string_view line = rest.substr(0, nl);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!trim_ws(line).empty()) {
        title = cut_chars(line, 90);
        break;
      }
      if (nl == std::string_view::npos) break;
      rest = rest.substr(nl + 1);
    }
    s.title = title.empty() ? "Untitled session" : title;
  }

  if (source == "claude-code" && s.context_window == 0) {
    const bool big = (s.model && s.model->find("[1m]") != std::string::npos) ||
                     s.context_tokens >= 200001;
    s.context_window = big ? 1000000 : 200000;
  }

  if (s.context_tokens == 0) {
    std::uint64_t bytes = 0;
    for (const auto& e : p.events) bytes = sat_add(bytes, static_cast<std::uint64_t>(e.text.size()));
    s.context_tokens = bytes / 4;
  }
}

ParsedSessionPtr parse_session(std::string_view source, const fs::path& path, const Stamp* known) {
  const Stamp stamp = known ? *known : session_stamp(source, path);
  const std::string text = path_text(path);
  const Key key{std::string(source), text};
  Cache& c = cache();

  std::promise<ParsedSessionPtr> promise;
  std::unique_ptr<Resume> resume;
  ParsedSessionPtr previous;
  {
    std::unique_lock lock(c.mu);
    const auto it = c.entries.find(key);
    if (it != c.entries.end()) {
      const Entry& e = it->second;
      const bool young = is_sqlite_source(source) &&
                         std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - e.stored)
                                 .count() <= 19;
      if (e.stamp == stamp || young) return e.session;
    }
    if (const auto f = c.in_flight.find(key); f != c.in_flight.end()) {
      std::shared_future<ParsedSessionPtr> pending = f->second;
      lock.unlock();
      return pending.get();
    }
    c.in_flight.emplace(key, promise.get_future().share());
    if (it != c.entries.end()) {
      resume = std::move(it->second.resume);
      previous = it->second.session;
    }
  }

  ParsedSessionPtr result;
  try {
    if (auto session = read_session(source, path, resume, previous)) {
      complete_summary(*session, source, text, stamp);
      result = std::make_shared<const ParsedSession>(std::move(*session));
    }
  } catch (...) {
    result = nullptr;  // out of memory and the like: read as unreadable
  }
  previous.reset();

  {
    std::lock_guard lock(c.mu);
    if (result) {
      Entry& e = c.entries[key];
      e.stamp = stamp;
      e.stored = Clock::now();
      e.session = result;
      e.resume = std::move(resume);
    } else if (const auto it = c.entries.find(key); it != c.entries.end() && !it->second.resume) {
      it->second.resume = std::move(resume);
    }
    c.in_flight.erase(key);
  }
  promise.set_value(result);
  return result;
}

std::vector<std::string> cached_working_folders() {
  std::vector<std::string> out;
  Cache& c = cache();
  std::lock_guard lock(c.mu);
  for (const auto& [key, e] : c.entries) {
    if (e.session && e.session->summary.cwd) out.push_back(*e.session->summary.cwd);
  }
  return out;
}

ParseCounters parse_counters() { return {g_full.load(), g_resumed.load(), g_bytes.load()}; }

void clear_parse_cache() {
  Cache& c = cache();
  std::lock_guard lock(c.mu);
  c.entries.clear();
}

}  // namespace zelto
