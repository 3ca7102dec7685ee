/*
 * Wraps each whole-file session format in a function that loads the file's text and hands it to
 * that format's parser. The text is capped at kMaxWholeFileBytes, with invalid UTF-8 replaced. A
 * read failure is returned as the loader's message, unchanged. The Cline and chat export parsers
 * also get the path. The second chat export overload reads from a file the caller already opened.
 */
#include "sessions/readers/agent_source.hpp"

#include "sessions/readers/chat_export.hpp"
#include "sessions/readers/cline.hpp"
#include "sessions/readers/continue_session.hpp"
#include "sessions/readers/file_text.hpp"
#include "sessions/readers/gemini_chat.hpp"

namespace zelto {

namespace {

using Loaded = tl::expected<ParsedSession, std::string>;

// Reads the whole file (invalid UTF-8 replaced) and hands its text to `read`.
template <class F>
Loaded with_text(const std::string& path, F&& read) {
  auto text = read_file_text(path, kMaxWholeFileBytes);
  if (!text) return tl::make_unexpected(text.error());
  return read(std::string_view(text->data(), text->size()));
}

}  // namespace

Loaded read_gemini_chat_file(const std::string& path) {
  return with_text(path, [](std::string_view t) { return read_gemini_chat(t); });
}

Loaded read_continue_session_file(const std::string& path) {
  return with_text(path, [](std::string_view t) { return read_continue_session(t); });
}

Loaded read_cline_task_file(const std::string& path) {
  // The lambda captures path by reference; with_text calls it before returning.
  return with_text(path, [&](std::string_view t) { return read_cline_task(t, path); });
}

Loaded read_chat_export_file(const std::string& path) {
  return with_text(path, [&](std::string_view t) { return read_chat_export(t, path); });
}

Loaded read_chat_export_file(const RegularFile& file, const std::string& path) {
  auto text = read_file_text(file, kMaxWholeFileBytes);
  if (!text) return tl::make_unexpected(text.error());
  return read_chat_export(std::string_view(text->data(), text->size()), path);
}

}  // namespace zelto
