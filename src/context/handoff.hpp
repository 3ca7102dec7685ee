// Writing a hand-off into a project: HANDOFF.md and the other files the page
// built, the replaced brief kept in history, and the attached screenshots.
#pragma once

#include <tl/expected.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelto {

// The hand-off folder used when the page's name is not acceptable; the
// automatic writer and the launchers always use it.
inline constexpr std::string_view kDefaultHandoffDir = ".zelto";

// The exact text of the hand-off folder's .gitignore (50 bytes).
inline constexpr std::string_view kHandoffGitignore =
    "# Zelto handoff files - not part of the project\n*\n";

// One hand-off file as the page sends it.
struct OutFile {
  std::string name;
  std::string content;
};

// The name when it is one acceptable file-name component: not empty, not "."
// or "..", and made only of ASCII letters, digits and "._-".
std::optional<std::string> valid_file_name(std::string_view name);

// A hand-off file's name: one acceptable file-name component that ends in
// ".md" after at least one other character.
bool valid_handoff_file_name(std::string_view name);

// Held by every writer of a hand-off folder (this one and the automatic
// writer), so that their moves and writes never interleave.
std::mutex& handoff_write_mutex();

// Whether an existing hand-off folder `name` of the project `folder` (open
// as `project`) that has no .gitignore may be given one: git tracks nothing
// in it, so the "*" hides none of the user's files. False when the folder
// does not exist, already has a .gitignore, or git tracks files in it or
// cannot tell. May run git: asked before the writers' lock.
bool may_hide_handoff_folder(const std::string& folder, int project, const std::string& name);

// Opens the hand-off folder `name` inside the open project folder, creating
// it when missing (never through a link). Its .gitignore is written when no
// entry of that name exists and the folder was made here, or it existed and
// `hide_existing` says so (may_hide_handoff_folder). Answers the open folder
// or an error number.
tl::expected<int, int> open_handoff_folder(int project, const std::string& name, bool hide_existing);

// Moves the hand-off folder's HANDOFF.md (any kind of entry) into its
// history folder as "HANDOFF-<ms>.md", never replacing an earlier one.
// Answers 0 or an error number. The caller holds handoff_write_mutex().
int keep_replaced_brief(int handoff_dir, std::int64_t ms);

// Writes `files` into the hand-off folder `dir` (or ".zelto") inside
// `folder`, keeping every file it replaces in history, then copies each
// acceptable screenshot into its shots folder. Answers the written paths
// relative to the project ("dir/name", "dir/shots/name"), or the sentence for
// the user. Every name is checked before anything is written, and only plain
// ".md" names are accepted. An existing hand-off folder is written into as it
// is (its own .gitignore left unchanged, none added where git tracks files).
// Nothing is written through a symbolic link. `now` names the history
// entries.
tl::expected<std::vector<std::string>, std::string> handoff_write(
    const std::string& folder, const std::string& dir, const std::vector<OutFile>& files,
    const std::vector<std::string>& shots, const std::function<std::int64_t()>& now = {});

}  // namespace zelto
