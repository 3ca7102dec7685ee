// What the automatic brief judges a session by: acknowledgements, slash
// commands, greetings, rule and failure words, limit notices, code shapes and
// secret shapes. The table is the page's own (web/src/lib/briefWords.json),
// compiled in at build time, so both brief writers judge alike; the
// judgements below follow the page's analysis step for step.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zelto {
struct SessionEvent;
}

namespace zelto::brief_words {

// A turn that only acknowledges ("ok", "Thanks!", "好的"): no request.
bool is_acknowledgement(std::string_view text);
// A slash command typed into the assistant ("/clear", "/model opus").
bool is_slash_command(std::string_view text);
// An opening greeting, or a question about what the folder holds.
bool is_small_talk(std::string_view text);
// A request that can stand as the goal: no small talk, no lone word, no sum.
bool is_substantial(std::string_view text);
// A text in the assistant's voice that the user pasted ("Okay, I will
// modify …"): no request, no rules.
bool is_assistant_voice(std::string_view text);
// The words that name a secret's key (the table's "secretKeyWords"): every
// row, and the rows whose word before a value labels it ("token: …").
const std::vector<std::string>& secret_key_words();
const std::vector<std::string>& secret_label_words();
// A usage or context limit reported as a message (under 300 UTF-16 units).
bool is_limit_notice(std::string_view text);
// A text that is a limit notice in the words an assistant's program writes
// one, from its start ("You've hit your limit · resets 3pm", "Claude AI usage
// limit reached|…"; limitPhrases.json's "noticeForms"): how a notice reads
// where a reader gives it as the assistant's text, alone or as a line at the
// end of a reply. An answer that only speaks of a limit is none.
bool is_notice_text(std::string_view text);
// Whether the event is a limit notice: the program's own (an error, or a
// message the program wrote itself) that names a limit, as the catalogue
// reads one, or an assistant message that is a notice in those words.
bool is_notice_event(const SessionEvent& e);
// A message that speaks of a limit still ahead ("I am approaching my usage
// limit"), not of one reached.
bool speaks_of_approaching_limit(std::string_view text);
// An assistant message that reports a fault fixed.
bool reports_fix(std::string_view text);
// A notice that settles a request without a reply: a commit, "no changes
// are needed".
bool is_answer_notice(std::string_view text);
// A short reply that only announces work ("Working on it.", "Let me look."):
// no answer yet.
bool is_announcement(std::string_view text);
// The user's turn says the work does not work ("❌ still broken", "还是不行").
bool is_refutation(std::string_view text);
// A temporary or notes file of the assistant, never a project file.
bool is_scratch_path(std::string_view path);
// Whether the source's sessions record every tool call's result, so that a
// call with no result after it has not finished.
bool records_results(std::string_view source);

// A question, also one written without its mark ("是不是应该换一个模型").
bool is_question(std::string_view sentence);
// The rule sentences of the user's texts, in order, repeats left out: the
// user's own instructions and conditions, not questions, beliefs or pasted
// material; a restraint for the time being that a later request lifted left
// out as well.
std::vector<std::string> extract_rules(const std::vector<std::string_view>& texts);

// Lines of the texts that report finished work, bullets removed, repeats
// left out.
std::vector<std::string> done_lines(const std::vector<std::string_view>& texts);
// Whether two short texts say much the same (their words, stop words left out).
// The lines of a text, each without its "\r".
std::vector<std::string_view> split_lines(std::string_view text);

bool is_similar(std::string_view a, std::string_view b);

// Every secret shape of the table replaced, in table order.
struct Redaction {
  std::string text;
  std::size_t count = 0;
};
Redaction redact_secrets(std::string_view text);
// The same for a whole document: when the search gives up on the whole text,
// each line is searched on its own and only a line it gives up on again is
// hidden, so one unreadable line never hides the rest.
Redaction redact_secrets_by_line(std::string_view text);

// Whether an assigned value only names where a secret is kept (an
// environment variable), by the table's own patterns.
bool is_env_reference(std::string_view value);

// The width of a text in columns: East Asian wide characters count two.
std::size_t text_width(std::string_view text);
// The text with white space runs made one blank, trimmed.
std::string squash_space(std::string_view text);

}  // namespace zelto::brief_words
