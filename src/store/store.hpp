// Named stores, the settings reader, atomic writes and the log.
#pragma once

#include <tl/expected.hpp>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "store/paths.hpp"
#include "util/json.hpp"

namespace zelto {

inline constexpr std::array<std::string_view, 4> kStoreNames = {"settings", "packs", "projects",
                                                                "pasted"};

// The store's file in the data folder, or "Unknown store "name"."
tl::expected<fs::path, std::string> store_path(std::string_view name);

// The stored text, or nothing when the store has never been saved.
tl::expected<std::optional<std::string>, std::string> store_load(std::string_view name);
tl::expected<void, std::string> store_save(std::string_view name, std::string_view text);

// A copy of the value at an RFC 6901 pointer inside the settings document
// as it stands now (read again only when the file changed; see
// store/settings.hpp for the typed view); nothing for any problem at all.
std::optional<Json> store_pointer(std::string_view pointer);
// The same over a given document; the empty pointer reads as nothing.
std::optional<Json> json_pointer_get(const Json& doc, std::string_view pointer);

// Fills a freshly created file; returns 0 or an error number.
using FileFill = std::function<int(int fd)>;

// Writes the file `name` inside the open folder `dir`: a uniquely named
// temporary sibling (a short name of its own, so any valid `name` can be
// written) is created exclusively (never through a link), filled,
// flushed to disk and renamed over `name`, so a link named `name` is
// replaced, not followed. New files get `mode` (less the umask). Answers 0 or
// an error number; the temporary file is removed on failure.
int write_atomic_at(int dir, const std::string& name, const FileFill& fill, unsigned mode);

// Removes the temporary files that write_atomic_at left behind in `dir` and
// its folders (not through links) when their writer was killed: those whose
// process no longer runs.
void remove_stale_temporaries(const fs::path& dir);

// write_atomic_at for a path: the bytes replace the file whole. Answers the
// system's error text on failure.
tl::expected<void, std::string> write_atomic(const fs::path& path, std::string_view bytes,
                                             unsigned mode = 0600);

// Appends one line to zelto.log in the data folder: local time, a blank and
// the message; the file starts afresh once larger than 200000 bytes.
void log_line(std::string_view message);

}  // namespace zelto
