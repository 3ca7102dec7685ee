// Finding the stored sessions of the enabled sources: folder listings and
// file metadata only, no transcript is opened here.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/readers/file_stamp.hpp"

namespace zelto {

namespace fs = std::filesystem;

// FileStamp, file_stamp and stamp_of: sessions/readers/file_stamp.hpp.

// A session's path as the text of its id, its summary and the cache's key.
// Valid UTF-8 stays as it is; each byte of an invalid sequence becomes
// "\xHH" (upper-case hex), and a "\" that a "\", an "x" or such an escape
// follows is doubled, so that two paths differing only in invalid bytes
// never share a text and no path's text can be another's escape.
std::string session_path_text(const fs::path& path);
std::string session_path_text(std::string_view bytes);
// The path whose session_path_text is `text`.
fs::path session_path_of(std::string_view text);

// The sentence of a session that lies outside the folders the scan lists:
// one not listed, or a file of the user's folders that leads out of its
// folder when it is opened.
inline constexpr std::string_view kOutsideFolders = "That session is outside the folders Zelto reads.";

// One listed session: the source that stored it and its file.
struct ScanEntry {
  std::string source;
  fs::path path;
  FileStamp stamp;  // taken by the scan
  // The note of a listing that read only part of its store ("incomplete: N
  // of M read"), carried by each session it listed.
  std::optional<std::string> listing;
};

// The folders the scan starts from: the profile folder ($HOME) and the
// roaming application-data folder ($XDG_CONFIG_HOME).
struct ScanRoots {
  fs::path profile;
  fs::path roaming;
};

ScanRoots default_scan_roots();

struct KeepNewest;
// Appends the entries of `files` that `rule` keeps (see KeepNewest), and
// notes how many it kept of how many candidates (see kept_of).
void keep_newest(const std::string& source, const std::vector<fs::path>& files,
                 const KeepNewest& rule, std::vector<ScanEntry>& out);

// How many files the last keep_newest of a source kept, of how many that
// qualified; nothing before the source's first scan.
struct KeptOf {
  std::size_t kept = 0;
  std::size_t of = 0;
};
std::optional<KeptOf> kept_of(const std::string& source);

// The folders one walk has entered, by device and inode. Folder links are
// followed, but a folder reached again (through a link to "." or to a
// parent, a loop, or two links to one place) is passed over, so a walk lists
// each folder once whatever the links.
class SeenFolders {
 public:
  // Whether `path` (links followed) is a folder this walk has not entered
  // yet; it counts as entered from now on.
  bool enter(const fs::path& path);
  // The same for a folder's metadata already read (links followed).
  bool enter(const struct stat& st);

 private:
  std::set<std::pair<dev_t, ino_t>> seen_;
};

// Appends the ".jsonl" files of `folder`, descending `depth` levels into its
// folders (through links, each folder once).
void walk_transcripts(const fs::path& folder, int depth, std::vector<fs::path>& out);

// The sub-folders of `folder` (links followed), in listing order; a folder
// reached twice, or the folder itself, is given once or not at all.
std::vector<fs::path> list_subfolders(const fs::path& folder);

}  // namespace zelto
