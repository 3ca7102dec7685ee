// The brief the automatic hand-off saves: a Markdown document built from one
// parsed session alone, so that another assistant can continue the work.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sessions/readers/model.hpp"

namespace zelto {

// The first line of every automatically written brief.
inline constexpr std::string_view kAutoMarker = "<!-- zelto:auto -->";

// Where the session's temporary files live: edits of files under these
// folders are not listed as changes.
struct TempFolders {
  std::vector<std::string> prefixes;  // each ends in "/"
};

// "/tmp/", "/var/tmp/" and $TMPDIR.
TempFolders system_temp_folders();

// One entry of the session's latest plan.
struct PlanItem {
  std::string content;
  std::string status;  // "completed", "in_progress", "pending", …
  bool operator==(const PlanItem&) const = default;
};

// One file the session changed: its path (short inside the project folder)
// and whether the session created it.
struct ChangedFile {
  std::string path;
  bool created = false;
  bool deleted = false;                 // a later step deleted it
  std::optional<std::string> moved_to;  // a later step moved it there
  bool operator==(const ChangedFile&) const = default;
};

// What the brief says, gathered from the session before any of it is
// rendered. Texts are as the session holds them: secrets are masked and long texts
// cut when the brief is rendered.
struct BriefFacts {
  std::string title;   // the session's title; the goal stands in for a blank one
  std::string source;  // the name given to the previous assistant
  std::string cwd;     // the project folder
  std::optional<std::string> branch;
  bool limit_hit = false;  // stopped at its usage limit, by the session's own limit state
  std::string goal;  // the first request that asks for work, else the first prompt
  std::optional<std::string> last_request;  // when the user asked more than once
  std::vector<std::string> rules;           // sentences that say how to work, the last 12
  std::vector<std::string> done;            // finished work: the plan's, then what it reported, the last 14
  std::vector<PlanItem> open;               // the plan's open items
  // The open items its last reply names ("Still to do: …"), first among the steps.
  std::vector<std::string> own_open;
  // Work reported finished that the user's next request contradicts.
  struct Refuted {
    std::string claim, reply;
    bool operator==(const Refuted&) const = default;
  };
  std::vector<Refuted> refuted;
  std::vector<std::string> errors;          // unsettled errors, newest first, at most 3
  std::vector<ChangedFile> files;           // newest change first, at most 40
  // Where it stopped: the share of its context window in use (only from 80
  // on, and not when the usage limit stopped it), its report that the task is
  // done, the step it was in the middle of, its last message.
  std::optional<std::uint64_t> memory_pct;
  bool done_reported = false;
  // The user asked something, and whether that last request was answered
  // or interrupted.
  bool asked = false, answered = false, interrupted = false;
  struct Step {
    std::optional<std::string> command;  // the command it ran
    std::optional<std::string> file;     // else the file it changed (short)
    bool operator==(const Step&) const = default;
  };
  std::optional<Step> unfinished_step;
  std::optional<std::string> last_message;
  // The user asked for nothing (no turn, or only greetings and pings).
  bool no_task = false;
  // Why the last request is not finished ("Not finished: …").
  std::optional<std::string> unfinished;
  // Open work the session shows: before the plan's open items (the
  // unfinished last request, earlier requests never answered) and after them
  // (what it left running).
  std::vector<std::string> carried_before, carried_after;
  // Done reports nothing in the session backs, and sub-tasks' own reports.
  std::vector<std::string> claims, subtask_reports;
  // Items its own to-do list marks done with no work in the session to show
  // them: its claim, not finished work.
  std::vector<std::string> ticked;
  // The requests between the goal and the last one, each without its rule
  // sentences and acknowledgements, the last 12.
  std::vector<std::string> later;
  // The limit notice as a person reads it, when there is one worth quoting.
  std::optional<std::string> limit_note;
  bool operator==(const BriefFacts&) const = default;
};

BriefFacts collect_brief_facts(const ParsedSession& session, const TempFolders& temp);
// Every open step in order: its own open items, the carried work before the
// plan's open items, those, and the carried work after them.
std::vector<std::string> open_steps(const BriefFacts& facts);
// The first step the brief names, as a sentence.
std::string first_step(const BriefFacts& facts);
// The usage-limit or memory line of where it stopped, when there is one.
std::optional<std::string> stop_line(const BriefFacts& facts);
// A changed file's state ("created", "deleted", "moved to `x`").
std::string file_word(const ChangedFile& file, bool code);
// The Markdown of the facts, secrets masked.
std::string render_brief(const BriefFacts& facts);

// The brief for the session and its events. Pure: the same session gives the
// same text.
std::string build_auto_brief(const ParsedSession& session, const TempFolders& temp = system_temp_folders());

// Pieces of the brief, for tests.
std::string quote_block(std::string_view text, std::size_t n);
std::string short_path(std::string_view file, std::string_view folder);
bool is_real_request(std::string_view text);
// Every word that looks like a secret replaced by "[REDACTED]".
std::string mask_secrets(std::string_view text);
// A path with its secrets masked, then cut in the middle so that its start
// and its file name stay.
std::string masked_path(std::string_view path);
// The limit notice of a session as a person reads it ("usage limit reached;
// back at 3:39 PM"): without the machine's reset stamp and the assistant's
// name, with the local time the limit lifts when only the stamp said it.
// None for a plain notice that says nothing more than that the limit was hit.
std::optional<std::string> readable_limit_note(const SessionSummary& s);
// Whether the session's own limit state says it stopped at its usage limit:
// the flag set, and not only because a message of the assistant spoke of a limit.
bool stopped_at_limit(const ParsedSession& session);

}  // namespace zelto
