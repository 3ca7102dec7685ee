/*
 * Builds the project snapshot: walks the project folder depth-first from an open descriptor,
 * collecting indented tree lines and a record per file, while git facts are gathered on a separate
 * thread. The files are then sorted by modification time, the opening bytes of key files are read,
 * and everything is assembled into one JSON object. A WalkState is shared across the recursion: a
 * folder count and start time bound the walk, and once `stopped` is set each enclosing loop
 * returns at its next entry. Subfolders are opened relative to their parent's descriptor with
 * O_NOFOLLOW, and symbolic links are never entered.
 */
#include "context/snapshot.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <thread>

#include "util/fd.hpp"
#include "util/io.hpp"
#include "store/paths.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace zelto {

namespace {

using Clock = SnapshotOptions::Clock;

struct Entry {
  std::string raw;   // the name's bytes, for the system calls
  std::string name;  // the name as text
  bool folder = false;
  bool link = false;  // a symbolic link (to a folder when `folder` is set)
  EntrySortKey key;
};

// Deleter for the DIR from fdopendir; closedir also closes the descriptor the DIR took over.
struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// Shared by every level of the recursion: `folders_listed` and `start` feed out_of_budget, and
// `stopped`, once set by a deeper call, makes each caller's loop return too.
struct WalkState {
  const SnapshotOptions& options;
  Clock::time_point start;
  std::size_t folders_listed = 0;
  bool stopped = false;
  ProjectWalk out;
};

// Matches SKIP_DIRS exactly and case-sensitively, and drops any other dot-name except ".github".
bool skipped_folder(std::string_view name) {
  if (std::find(SKIP_DIRS.begin(), SKIP_DIRS.end(), name) != SKIP_DIRS.end()) return true;
  return !name.empty() && name.front() == '.' && name != ".github";
}

// Lists a folder: every entry that can be classified, "." and ".." left out.
// A symbolic link counts as a folder when it leads to one, but it is marked
// so that the walk never enters it.
std::vector<Entry> list_folder(DIR* d) {
  const int fd = ::dirfd(d);
  std::vector<Entry> entries;
  while (const dirent* de = ::readdir(d)) {
    const std::string_view raw(de->d_name);
    if (raw == "." || raw == "..") continue;
    Entry e;
    e.raw = std::string(raw);
    unsigned char type = de->d_type;
    // Some file systems leave d_type unset; an fstatat that does not follow links fills it in, and
    // an entry that cannot be examined is dropped.
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(fd, de->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
    }
    if (type == DT_DIR) {
      e.folder = true;
    } else if (type == DT_LNK) {
      e.link = true;
      struct stat st {};
      // Follows the link (flag 0) to learn whether it leads to a folder; a broken link stays a
      // non-folder link.
      e.folder = ::fstatat(fd, de->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    // `name` is for display and sorting, while `raw` keeps the exact bytes for the system calls
    // made later.
    e.name = lossy_utf8(e.raw);
    e.key = entry_sort_key(e.folder, e.name);
    entries.push_back(std::move(e));
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    if (a.key != b.key) return a.key < b.key;
    return a.raw < b.raw;  // names equal but for case: a fixed order all the same
  });
  return entries;
}

// Checked once per folder, before it is listed: true once max_folders folders were listed or the
// time budget has passed on the options' clock.
bool out_of_budget(WalkState& st) {
  if (st.folders_listed >= st.options.max_folders) return true;
  return st.options.clock() - st.start >= st.options.time_budget;
}

// Walks the open folder `folder_fd` (taken over) at `depth`; `prefix` is its
// path relative to the project with a trailing "/" ("" for the project).
void walk_project_tree(WalkState& st, UniqueFd folder_fd, const std::string& prefix, int depth) {
  // The budget is spent, so this folder is not listed, and `stopped` makes every caller stop as
  // well.
  if (out_of_budget(st)) {
    st.out.truncated = true;
    st.stopped = true;
    return;
  }
  ++st.folders_listed;
  // On success fdopendir owns the descriptor, so it is released from UniqueFd only then; if
  // fdopendir fails, UniqueFd still closes it.
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(folder_fd.get()));
  if (!dir) return;
  folder_fd.release();
  const int fd = ::dirfd(dir.get());
  const std::vector<Entry> entries = list_folder(dir.get());

  // Two spaces per level, so an entry at depth 2 is indented by four spaces.
  const std::string indent(static_cast<std::size_t>(depth) * 2, ' ');
  std::size_t folder_lines = 0;
  auto& tree = st.out.tree;
  for (const Entry& e : entries) {
    if (st.stopped || st.out.files.size() >= kMaxRecordedFiles) {
      st.out.truncated = true;
      st.stopped = true;
      return;
    }
    if (e.folder && skipped_folder(e.raw)) continue;
    // Tree lines are written only for depths 0 to 3 and up to 260 in all; in a folder of 55
    // entries, 40 names are listed and then "… 15 more". Entries past these limits are still
    // recorded and entered.
    if (depth < kTreeDepth && tree.size() < kMaxTreeLines) {
      if (folder_lines < kMaxLinesPerFolder) {
        tree.push_back(indent + e.name + (e.folder ? "/" : ""));
        ++folder_lines;
      } else if (folder_lines == kMaxLinesPerFolder) {
        tree.push_back(indent + "… " + std::to_string(entries.size() - kMaxLinesPerFolder) +
                       " more");
        ++folder_lines;
      }
    }
    // Anything that is not a folder, links to files included, is recorded with its own size and
    // time, not its target's, because the stat does not follow links.
    if (!e.folder) {
      if (secret_file_name(e.name)) continue;
      struct stat fst {};
      if (::fstatat(fd, e.raw.c_str(), &fst, AT_SYMLINK_NOFOLLOW) != 0) continue;
      st.out.files.push_back(
          RecentFile{prefix + e.name, unix_ms(fst.st_mtim), static_cast<std::uint64_t>(fst.st_size)});
    } else if (!e.link && depth < kMaxEnterDepth) {
      // O_NOFOLLOW makes the open fail if the name has become a symbolic link since it was listed.
      UniqueFd sub(::openat(fd, e.raw.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub) walk_project_tree(st, std::move(sub), prefix + e.name + "/", depth + 1);
    }
  }
}

ProjectWalk walk_open_folder(UniqueFd root, const SnapshotOptions& options) {
  // The start time comes from the same clock that out_of_budget reads. A root that failed to open
  // yields an empty, untruncated walk.
  WalkState st{options, options.clock(), 0, false, {}};
  if (root) walk_project_tree(st, std::move(root), "", 0);
  return std::move(st.out);
}

// Reads the start of a key file directly inside the project: a regular file,
// or a link whose target is a regular file inside the project. Answers the
// bytes read and whether the file goes on past them.
std::optional<std::pair<std::string, bool>> read_key_file(int root_fd, const std::string& root,
                                                          std::string_view name) {
  const std::string n(name);
  // O_NONBLOCK keeps the open of a pipe with a key file's name from waiting, and O_NOFOLLOW makes
  // a link fail with ELOOP.
  UniqueFd fd(::openat(root_fd, n.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  // A link is fully resolved and followed only when its canonical target lies inside the project
  // path.
  if (!fd && errno == ELOOP) {
    const fs::path link = fs::path(root) / n;
    std::error_code ec;
    const fs::path target = fs::canonical(link, ec);
    if (ec || !inside_dir(target, root)) return std::nullopt;
    fd.reset(::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  }
  if (!fd) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  // One byte more than the prefix is read to learn whether the file goes on: with a 65536-byte
  // file, `got` is 65536 and `more` is false; with a longer file, `got` is 65537, `more` is true,
  // and the bytes are cut back to 65536.
  std::string bytes(kKeyFilePrefix + 1, '\0');
  const ssize_t got = read_full(fd.get(), bytes.data(), bytes.size());
  if (got < 0) return std::nullopt;
  const auto have = static_cast<std::size_t>(got);
  const bool more = have > kKeyFilePrefix;
  bytes.resize(std::min(have, kKeyFilePrefix));
  return std::make_pair(std::move(bytes), more);
}

// Whether a prefix of a file is UTF-8; a sequence cut at the end of a prefix
// is dropped rather than counted against it.
bool valid_prefix(std::string& bytes, bool more) {
  if (valid_utf8(bytes)) return true;
  if (!more) return false;
  // A UTF-8 sequence has at most four bytes, so a cut one leaves at most three; if a prefix ends
  // in two bytes of a three-byte character, the check with drop=1 fails and drop=2 succeeds.
  for (int drop = 1; drop <= 3 && static_cast<std::size_t>(drop) <= bytes.size(); ++drop) {
    if (valid_utf8(std::string_view(bytes).substr(0, bytes.size() - drop))) {
      bytes.resize(bytes.size() - drop);
      return true;
    }
  }
  return false;
}

// Trailing slashes are stripped, so "/home/u/proj/" gives "proj", while "/" and names ending in
// "." or ".." give "".
std::string last_component(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (name == "." || name == ".." || name == "/") return "";
  return lossy_utf8(name);
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

// `not_folder` is false for folders, and false sorts before true, which puts folders first.
EntrySortKey entry_sort_key(bool is_folder, std::string_view name) {
  return EntrySortKey{!is_folder, to_lower(name)};
}

// Matches case-insensitively: the listed names, any name starting with ".env." such as
// ".env.local", and the .pem, .key and .pfx endings.
bool secret_file_name(std::string_view name) {
  const std::string lower = to_lower(name);
  const std::string_view l(lower);
  if (std::find(SECRET_FILE_NAMES.begin(), SECRET_FILE_NAMES.end(), l) != SECRET_FILE_NAMES.end())
    return true;
  if (l.starts_with(".env.")) return true;
  return l.ends_with(".pem") || l.ends_with(".key") || l.ends_with(".pfx");
}

std::string key_file_excerpt(std::string_view name, std::string_view content, bool more) {
  // README.md is allowed 3000 characters; package.json is allowed 1800.
  const std::size_t limit = name.ends_with(".md") ? 3000 : 1800;
  std::string out = cut_chars(content, limit);
  // A file longer than what was read goes on: say so when the cut did not.
  if (more && count_chars(trim_ws(content)) <= limit) out += "…";
  return out;
}

// The root is opened without O_NOFOLLOW, so a project path that is a link to a folder is walked; a
// failed open gives an empty walk.
ProjectWalk walk_project(const std::string& root, const SnapshotOptions& options) {
  return walk_open_folder(UniqueFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
                          options);
}

tl::expected<Json, std::string> project_snapshot(const std::string& path,
                                                 const SnapshotOptions& options) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return tl::make_unexpected("That project folder no longer exists.");
  // The root can still fail to open after the stat succeeds; then the walk is empty, no key files
  // are read, and .git is looked up by path.
  UniqueFd root(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));

  // git runs beside the walk.
  std::optional<GitFacts> git;
  std::jthread git_thread;
  // Any entry named .git counts, whether it is a folder or a file, and links to it are followed.
  const bool has_git = root ? ::fstatat(root.get(), ".git", &st, 0) == 0
                            : ::stat((fs::path(path) / ".git").c_str(), &st) == 0;
  if (has_git) {
    git.emplace();
    // The lambda writes `git` by reference, so the thread must be joined before `git` is read; a
    // jthread also joins when it is destroyed.
    git_thread = std::jthread([&] { *git = git_facts(path, options.git); });
  }

  // The walk takes over and closes its descriptor, so it gets a duplicate and `root` stays open
  // for the key files.
  UniqueFd walk_fd(root ? ::dup(root.get()) : -1);
  ProjectWalk walk = walk_open_folder(std::move(walk_fd), options);

  // The total is taken before the list is cut to the 20 most recent, and it counts at most 8000
  // files.
  const std::size_t files_total = walk.files.size();
  std::vector<RecentFile> recent = std::move(walk.files);
  // Newest first; files with equal times keep the walk's order.
  std::stable_sort(recent.begin(), recent.end(),
                   [](const RecentFile& a, const RecentFile& b) { return a.mtime > b.mtime; });
  if (recent.size() > kRecentFiles) recent.resize(kRecentFiles);

  Json key_files = Json::array();
  if (root) {
    // KEY_FILES lists both "README.md" and "readme.md", and the case-insensitive check keeps at
    // most one of them.
    for (const auto name : KEY_FILES) {
      bool repeated = false;
      for (const auto& k : key_files) repeated = repeated || ascii_iequals(k["path"].get<std::string>(), name);
      if (repeated) continue;
      auto read = read_key_file(root.get(), path, name);
      // A key file is left out when it is missing, unreadable, not a regular file, or not UTF-8.
      if (!read || !valid_prefix(read->first, read->second)) continue;
      Json k = Json::object();
      k["path"] = std::string(name);
      k["excerpt"] = key_file_excerpt(name, read->first, read->second);
      key_files.push_back(std::move(k));
    }
  }

  if (git_thread.joinable()) git_thread.join();

  Json out = Json::object();
  out["root"] = lossy_utf8(path);
  out["name"] = last_component(path);
  out["tree"] = join_lines(walk.tree);
  out["files_total"] = static_cast<std::uint64_t>(files_total);
  out["truncated"] = walk.truncated;
  Json rec = Json::array();
  for (const auto& f : recent) {
    Json r = Json::object();
    r["path"] = f.path;
    r["mtime"] = f.mtime;
    r["size"] = f.size;
    rec.push_back(std::move(r));
  }
  out["recent"] = std::move(rec);
  // `git` holds a value whenever .git was found, whatever git_facts returned; otherwise the reply
  // carries null.
  if (git) {
    Json g = Json::object();
    g["branch"] = git->branch;
    g["status"] = git->status;
    g["log"] = git->log;
    g["diffstat"] = git->diffstat;
    out["git"] = std::move(g);
  } else {
    out["git"] = nullptr;
  }
  out["key_files"] = std::move(key_files);
  return out;
}

}  // namespace zelto
