// The interpretation of Cursor's and OpenCode's database rows. The input is
// cut at NUL bytes into the row texts: for Cursor the composer, then bubble
// ids and values in turn; for OpenCode the title and folder, then message
// ids and data, part message ids and data, and todo contents and statuses,
// each list led by a piece that gives its length.
#include <string>
#include <vector>

#include "reader_fuzz.hpp"
#include "sessions/readers/cursor.hpp"
#include "sessions/readers/opencode.hpp"

namespace {

std::vector<std::string> pieces(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const auto nul = text.find('\0', start);
    out.emplace_back(text.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start));
    if (nul == std::string_view::npos) return out;
    start = nul + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto in = zelto::fuzz::pick_and_text(data, size);
  const auto p = pieces(in.text);
  std::size_t i = 0;
  const auto next = [&]() -> std::string { return i < p.size() ? p[i++] : std::string(); };
  if (in.pick % 2) {
    zelto::CursorRows rows;
    rows.composer = next();
    while (i < p.size()) {
      std::string id = next();
      rows.bubbles.insert_or_assign(std::move(id), next());
    }
    if (auto r = zelto::interpret_cursor_rows(rows)) {
      zelto::fuzz::check_session(zelto::finish_session(std::move(r->summary), std::move(r->events), r->touched));
    }
    return 0;
  }
  zelto::OpencodeRows rows;
  rows.title = next();
  rows.directory = next();
  const auto count = [&] { return next().size(); };  // a list's length is its piece's length
  for (std::size_t n = count(); n > 0 && i < p.size(); --n) {
    std::string id = next();
    rows.messages.push_back({std::move(id), next(), static_cast<std::int64_t>(i)});
  }
  for (std::size_t n = count(); n > 0 && i < p.size(); --n) {
    std::string id = next();
    rows.parts.push_back({std::move(id), next()});
  }
  while (i < p.size()) {
    std::string content = next();
    rows.todos.push_back({std::move(content), next()});
  }
  auto r = zelto::interpret_opencode_rows(rows);
  zelto::fuzz::check_session(zelto::finish_session(std::move(r.summary), std::move(r.events), r.touched));
  return 0;
}
