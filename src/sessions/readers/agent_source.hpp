// Reading one stored session whole, for the sources read file by file that
// have no line reader: the Gemini and Qwen command-line agents, Continue,
// the Cline family and the user's folders. (Copilot chat and aider have
// theirs beside their readers, the database sources in databases.hpp.) The
// table of sources binds each source to its reader.
#pragma once

#include <tl/expected.hpp>

#include <string>

#include "sessions/readers/model.hpp"
#include "util/file.hpp"

namespace zelto {

// Each reads the whole file (invalid UTF-8 replaced) with its format's
// reader; fails with a sentence for a file that cannot be read.
tl::expected<ParsedSession, std::string> read_gemini_chat_file(const std::string& path);
tl::expected<ParsedSession, std::string> read_continue_session_file(const std::string& path);
tl::expected<ParsedSession, std::string> read_cline_task_file(const std::string& path);
tl::expected<ParsedSession, std::string> read_chat_export_file(const std::string& path);
// A chat file of the user's folders that the caller opened (and checked) as
// `path`.
tl::expected<ParsedSession, std::string> read_chat_export_file(const RegularFile& file, const std::string& path);

}  // namespace zelto
