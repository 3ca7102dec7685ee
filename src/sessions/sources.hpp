// The session sources: one row per assistant whose sessions the catalogue
// lists, in the order of the page's source list. The ids, that order and
// the display names are the page's table of sources (web/src/lib/sources.json,
// compiled in), which also holds what only the page draws; everything the
// catalogue knows of a source is in its row here: where the scan looks,
// which reader reads a session, whether a grown file is resumed from where
// the last read stopped, and where its pictures come from.
//
// Adding a source is one row in sources.json, its reader file, and the row
// that binds them in default_sources() (sources.cpp), in the same order:
// - a source of session files gives `files` (the candidate files under the
//   scan roots, folder listings only, never through a folder link) and
//   `keep` (which of them are listed), and a reader: `lines` for JSON Lines
//   transcripts read in pieces and resumed, or `read` for a file read whole
//   (a function of the path, failing with the user's sentence; the user's
//   folders add `read_in_folders`, which reads the settings too);
// - a database source gives `list`, a function that lists its sessions
//   ("database#key" ids, stamped), sets `database` (stamps combine the
//   database and its "-wal" file; a parsed session is reused for
//   kDatabaseReuse whatever the stamp), and reads a session by its id with
//   `read`;
// - `list` also serves any other source whose listing is not one walk (the
//   user's own folders, each with its own newest files).
// `scan_step` places the source in the scan, which has its own order.
// `found` tells the page's list of sources whether the source's store is on
// this machine; that list reads this table too, so a source is named once.
#pragma once

#include <tl/expected.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "capture/shot.hpp"
#include "sessions/readers/lines_reader.hpp"
#include "sessions/readers/model.hpp"
#include "sessions/resume.hpp"
#include "sessions/scan.hpp"

namespace zelto {

class Catalogue;
struct Settings;

// What a scan step may look at: the folders the scan starts from and the
// catalogue (its settings and its cached sessions' working folders).
struct ScanContext {
  const ScanRoots& roots;
  const Catalogue& catalogue;
};

// Which of a file source's candidate files are listed: regular files of at
// least `min_bytes` bytes, newest first (equal times keep listing order), a
// path equal to the one before it dropped when `drop_repeats`, the first
// `count` of them.
struct KeepNewest {
  std::size_t count = 40;
  std::uint64_t min_bytes = 121;
  bool drop_repeats = true;
};
// The rule of the three transcript sources, and of every other file source.
inline constexpr KeepNewest kNewestTranscripts{80, 301, false};
inline constexpr KeepNewest kNewestFiles{40, 121, true};

using FileFinder = std::function<std::vector<fs::path>(const ScanContext&)>;
using SessionLister = std::function<std::vector<ScanEntry>(const ScanContext&)>;
using LinesReaderFactory = std::function<std::unique_ptr<LinesReader>()>;
using SessionFileReader = std::function<tl::expected<ParsedSession, std::string>(const std::string& path)>;
// A reader of files that lie in folders the settings name.
using SettingsFileReader =
    std::function<tl::expected<ParsedSession, std::string>(const Settings& settings, const std::string& path)>;
using SessionFinisher = std::function<void(const fs::path& path, ParsedSession& session)>;
// `noted`: the picture lines the reading with events noted (null: none
// noted, the collector finds them itself).
using PictureCollector = std::function<std::vector<Shot>(const fs::path& path, const PictureLines* noted)>;
using SourcePresence =
    std::function<bool(const ScanRoots& roots, const Settings& settings, std::string_view path_var)>;

struct SessionSource {
  std::string id;    // as in session ids and "/watch/sources"; holds no "|"
  std::string name;  // the display name (the table's)
  int scan_step = 0;  // sources are scanned by step, then by row order

  // Where the scan looks: candidate files and which are kept, or a listing.
  FileFinder files;
  KeepNewest keep = kNewestFiles;
  SessionLister list;
  bool database = false;

  // The reader: `lines` (resumable) or `read`.
  LinesReaderFactory lines;
  // Whether the list reads the `lines` reader for the summary only
  // (LinesReader::read_summary_only); otherwise the summary comes from a
  // whole reading.
  bool summary_reading = false;
  SessionFileReader read;
  // For files of the folders the settings name (the user's own), beside
  // `read`: what the catalogue reads a listed session with, given the
  // settings as they stand when the file is opened, so that each reading
  // keeps the scan's rule on where a file may lie. May be empty.
  SettingsFileReader read_in_folders;
  // Runs after the reader, before the catalogue completes the summary: side
  // files. May be empty.
  SessionFinisher finish;
  // The session's label from the catalogue's settings, set after the reader
  // (the name of the user's folder that holds it). May be empty.
  std::function<std::optional<std::string>(const Settings&, const fs::path& path)> label;
  // The source's own summary rule, run when the summary is completed, before
  // the rules every source shares. May be empty.
  std::function<void(SessionSummary&)> complete;

  // The session's pictures, saved in the screenshot folder; empty: none.
  PictureCollector pictures;
  // For a `lines` source whose pictures stand in its lines: what the reading
  // with events notes of them for `pictures`. May be empty.
  PictureFinder picture_lines;

  // The page's list of sources (sources_info): whether the source's store is
  // on this machine (`settings` naming the user's folders and projects,
  // `path_var` being the PATH a program is looked for in); for a database
  // source, its database file; and the note the list shows when the
  // source's listing leaves something out (a database's last listing, what
  // the user's folders' last scans skipped). May be empty.
  SourcePresence found;
  std::function<fs::path(const ScanRoots&)> database_file;
  std::function<std::optional<std::string>(const ScanRoots&, const Settings&)> listing_note;

  bool resumable() const { return static_cast<bool>(lines); }
  bool readable() const { return lines || read; }
};

// The sources Zelto knows, in the order of the page's source list.
std::vector<SessionSource> default_sources();

// The display name of a source id, from the table of sources; empty for an
// id the table does not hold. What names a source anywhere (the brief, the
// list of sources) names it by this.
std::string_view source_display_name(std::string_view id);

}  // namespace zelto
