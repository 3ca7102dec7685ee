// Whether the user's last request was answered, judged only on what the
// session shows, and the work a stopped session leaves open: requests never
// answered, jobs left running, sub-tasks that never reported back. Also what
// no request is (a greeting, a ping, a keyboard test) and which "done" lines
// are finished work rather than a sign-off, code or a bare claim. The phrase
// lists are the shared table's (web/src/lib/briefWords.json); the page's
// brief follows the same steps (web/src/lib/briefAnswer.ts).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checkpoint/text_keys.hpp"
#include "sessions/readers/model.hpp"

namespace zelto::brief_answer {

// The whole of "Your next step" for a session whose user asked for nothing.
inline constexpr std::string_view kNoTask = "No task was given in this chat: ask the user what they want.";

// A turn that asks for nothing: a greeting or a ping ("yo wassup",
// "hellooooo"), a keyboard test ("aaa", "asdf"), also in any mix.
bool is_ping(std::string_view text);
// A reply that says no to what was asked ("I cannot directly execute…").
bool is_refusal(std::string_view text);
// A reply that promises work still going on ("… I will let you know").
bool is_promise(std::string_view text);
// Two streams of the same tokens woven into one ("Certainly Certainly!!
// Below is Below is a a …"): in some thirty words of prose in a row (in
// all, when fewer), code and tables left out (a table with or without
// outer pipes, known then by its delimiter row), two in five repeat the
// word one or two places before, other than at the same place of its line
// as there (a list's short lines that share a word).
bool is_garbled(std::string_view text);
// A sentence that only closes the turn ("Let me know if you need anything").
bool is_sign_off(std::string_view text);
// A reply that says the work was done before ("already implemented!").
bool says_already_done(std::string_view text);
// A user turn that complains about the answer before it ("did you even try …?").
bool is_complaint(std::string_view text);
// The assistant's own open items in a reply: what follows "Still to do:",
// "Next steps:" and their kin in the table's languages, on a line or in the
// list a heading of them opens, and unticked boxes; code left out. The first 15.
std::vector<std::string> own_open_items(std::string_view text);
// A line without the open items it names after its finished work.
std::string without_open_items(std::string_view line);
// A command that leaves its job running in the background.
bool is_background_command(std::string_view command);
// A result that says a job went on in the background.
bool is_background_start(std::string_view text);
// The process id a text gives ("[1] 48213", "PID 48213").
std::optional<std::string> process_id_in(std::string_view text);

// The sentences of a text: after ".", "!", "?" or "…" before white space,
// and at line breaks; squashed.
std::vector<std::string> sentences_of(std::string_view text);
// Where the assistant says what it does next, in the last of the texts that
// says so ("next I'll call the server check").
std::optional<std::string> stated_next_action(const std::vector<std::string>& texts);
// Lines of an assistant's text that report finished work: outside code
// fences, not code, without their sign-off sentences; repeats left out.
std::vector<std::string> done_claim_lines(std::string_view text);
// What an assistant message says besides a limit notice: nothing when the
// message is one (brief_words::is_notice_event), else its text without the
// lines that are notices in the program's words (one glued to the end of a
// reply).
std::string without_limit_lines(const SessionEvent& e);
// A reply that answers: not blank, no limit notice, announcement, refusal,
// promise or garble.
bool is_complete_reply(const SessionEvent& e);
// The text squashed and cut to `n` characters, "…" marking the cut.
std::string squash_cut(std::string_view text, std::size_t n);

// Whether the session shows work (an edit, a command, a tool's result)
// strictly between two positions.
// `is_edit` tells an event that changes a file.
using EditTest = std::function<bool(const SessionEvent&)>;
bool work_between(const std::vector<SessionEvent>& events, std::ptrdiff_t from, std::size_t to, const EditTest& is_edit);

// Whether the last event is a step still under way: a tool step whose
// result the session could still show. A session of a source that records
// results (`records`), or one that shows any, has a call without its result
// unfinished. A session that shows no tool results at all records an edit
// once it is done (an edit aider reports applied, a file a pasted answer
// names): edits after a reply that answers are finished.
bool step_under_way(const std::vector<SessionEvent>& events, const EditTest& is_edit, bool records);

// Where the calls at the end of the session that have not finished begin:
// the last run of tool events when the step is under way, else the end.
std::size_t unfinished_calls_from(const std::vector<SessionEvent>& events, const EditTest& is_edit, bool records);

// Whether an interrupt after position `at` stopped the work: one that no
// reply of the assistant follows.
bool stopped_by_interrupt(const std::vector<SessionEvent>& events, std::size_t at);

// Per event: a result that answers an update of the assistant's own plan
// (its to-do list, its tasks), which shows no work. A result answers the
// newest call still open since the last message: not every call event has
// one result (a patch shows as one call per file it names with one result
// for all, a call may be left unanswered), so an older call left open must
// not take the answer of a later one. A result its reader names for the
// plan's tool answers the plan update wherever it stands.
std::vector<bool> plan_results(const std::vector<SessionEvent>& events);

// The items a to-do list event marks under way ("in_progress", "[-]").
TextSet under_way_items(const SessionEvent& list);

// The positions of the sub-task calls that never reported back: no report
// and no later turn of the user's closes them.
std::vector<std::size_t> running_subtasks(const std::vector<SessionEvent>& events);

// The items under way in the latest to-do list before the call of a
// sub-task that never reported back: that sub-task's work, which the step
// that checks the sub-task stands for.
TextSet handed_to_running_subtasks(const std::vector<SessionEvent>& events);

// Judges whether the session shows the work behind to-do items ticked in
// it. It indexes the session once, so that a list of many items costs each
// item a bounded amount: a stretch of messages it reads back or forth is the
// `kMessagesRead` nearest the tick, and of each message the first
// `kAnnouncementsRead` announcements, read once for every item.

class TickJudge {
 public:
  static constexpr std::size_t kMessagesRead = 64;
  static constexpr std::size_t kAnnouncementsRead = 8;

  TickJudge(const std::vector<SessionEvent>& events, const std::vector<bool>& plan_result, const EditTest& is_edit);

  // Whether the item ticked at `at`, last open at `from` (-1: from the
  // start), shows its work: work (an edit, a command, a result other than a
  // plan update's) between the two with no message after the last of it that
  // announces the item as still to come ("I'll now compile the final
  // report", then the tick); or, for a tick made ahead of its work, work
  // after the tick before the next list (`until`). A sub-task's call, its
  // start and its report are the work only of the items under way when it
  // was called. An item whose work is the reply itself ("Summarize the
  // changes for the user") is shown by a complete reply of the same turn that
  // does not announce it, made while it was open or after its tick before the
  // next list, when no turn of the user's came while it was open.
  bool shown(std::ptrdiff_t from, std::size_t at, std::size_t until, std::string_view item);

 private:
  struct Said {
    std::vector<std::string> announcements;
    bool complete = false;
  };
  const Said& said(std::size_t assistant);
  bool announces(std::size_t assistant, std::string_view item);

  // The newest work of a sub-task in [from, to) that the item was under way for.
  std::optional<std::size_t> subtask_work_for(std::size_t from, std::size_t to, std::string_view item) const;

  const std::vector<SessionEvent>& events_;
  std::vector<std::size_t> work_before_;  // work events before each position
  struct SubtaskWork {
    std::size_t at, owner;  // position; the index in owners_ of the items under way at its call
  };
  std::vector<SubtaskWork> subtask_work_;
  std::vector<TextSet> owners_;
  std::vector<std::size_t> assistants_;   // positions of the assistant's messages
  std::vector<std::size_t> users_;        // positions of the user's messages
  std::vector<std::optional<Said>> said_;  // per message of the assistant, read once
};

struct LastRequest {
  bool answered = false;
  std::optional<std::string> unfinished;   // "Not finished: …"
  std::optional<std::string> next_action;  // what it said it would do next
};

// The last request (at position `at`) is answered only when, after it: a
// complete reply or a delivered change exists; no step is left without its
// result; no interrupt, declined step or usage-limit stop falls inside the
// work; no failure comes after the last change; and the final reply is no
// refusal, promise or garble.
// `records`: the source records every call's result.
LastRequest judge_last_request(const std::vector<SessionEvent>& events, std::size_t at, bool limit_hit,
                               const std::vector<bool>& settled,
                               const std::function<std::string(std::string_view)>& path, const EditTest& is_edit,
                               bool records);

// The earlier requests nothing was delivered for, the last five.
std::vector<std::string> earlier_unanswered(const std::vector<SessionEvent>& events,
                                            const std::vector<std::size_t>& requests, const EditTest& is_edit);

// What the session left running, as steps: background jobs it did not stop,
// sub-tasks that never reported back, work its last reply says is under way.
std::vector<std::string> left_running(const std::vector<SessionEvent>& events);

}  // namespace zelto::brief_answer
