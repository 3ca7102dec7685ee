// The catalogue's parse of a transcript that grows: the input is written in
// two parts, the first parsed, then resumed after the second was appended;
// the result must equal a fresh parse of the whole file, and the first
// part's must equal its source reader's reading of that part as one text (a
// part may end inside a line). The first byte picks the source, the next two
// where the file is cut.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "sessions/readers/antigravity.hpp"
#include "sessions/catalogue.hpp"
#include "sessions/readers/claude_code.hpp"
#include "sessions/readers/codex.hpp"
#include "sessions/readers/readers.hpp"

namespace {

const std::filesystem::path& folder() {
  static const std::filesystem::path dir = [] {
    char tmpl[] = "/tmp/zelto-fuzz-XXXXXX";
    if (!::mkdtemp(tmpl)) std::abort();
    return std::filesystem::path(tmpl);
  }();
  return dir;
}

void write_file(const std::filesystem::path& p, std::string_view bytes, bool append) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0600);
  if (fd < 0) std::abort();
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

zelto::Json comparable(const zelto::ParsedSessionPtr& s) {
  if (!s) return nullptr;
  zelto::Json j = zelto::parsed_session_json(*s);
  for (const char* k : {"id", "path", "updated", "size"}) j["summary"].erase(k);
  return j;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  static const char* const kSources[] = {"claude-code", "codex", "antigravity"};
  const char* source = kSources[data[0] % 3];
  const std::string_view text(reinterpret_cast<const char*>(data) + 3, size - 3);
  const std::size_t cut = (static_cast<std::size_t>(data[1]) << 8 | data[2]) % (text.size() + 1);

  zelto::Catalogue::Parts parts;
  parts.roots = [] { return zelto::ScanRoots{folder(), folder()}; };
  parts.settings = [] { return std::make_shared<const zelto::Settings>(); };
  zelto::Catalogue grown(parts), fresh(parts);

  const auto path = folder() / "grown.jsonl";
  write_file(path, text.substr(0, cut), false);
  const zelto::Stamp first_stamp = grown.stamp(source, path);
  const auto first = grown.parse(source, path, &first_stamp);
  const std::string_view part = text.substr(0, cut);
  zelto::ParsedSession own = source == std::string_view("codex")         ? zelto::read_codex(part)
                             : source == std::string_view("claude-code") ? zelto::read_claude_code(part)
                                                                          : zelto::read_antigravity(path, part);
  zelto::complete_summary(own, source, path.string(), first_stamp);
  if (comparable(first) != comparable(std::make_shared<const zelto::ParsedSession>(std::move(own)))) std::abort();
  write_file(path, text.substr(cut), true);
  // The second part may leave the size and time unchanged: name the new
  // stamp so that the file is looked at again.
  zelto::Stamp stamp = grown.stamp(source, path);
  stamp.modified += 1;
  const auto resumed = grown.parse(source, path, &stamp);
  const auto whole = fresh.parse(source, path, &stamp);
  if (comparable(resumed) != comparable(whole)) std::abort();
  return 0;
}
