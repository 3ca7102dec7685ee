// Every hash container of the session code and of the brief keyed by text,
// and every hash of such text kept in its place, uses the keyed hash of the
// JSON index (JsonKeyHash). The text comes from outside (node
// ids, message ids, keys, file names), and the standard string hash is a
// fixed function: keys written to collide under it put every element in one
// bucket, and the container turns quadratic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The text without its comments and the contents of its string and
// character literals (newlines kept, so that lines still count).
std::string code_only(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i < text.size() && text[i] != '\n') ++i;
      if (i < text.size()) out += '\n';
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      for (i += 2; i + 1 < text.size() && !(text[i] == '*' && text[i + 1] == '/'); ++i) {
        if (text[i] == '\n') out += '\n';
      }
      ++i;
    } else if (c == 'R' && i + 1 < text.size() && text[i + 1] == '"') {
      // A raw string: R"delim( ... )delim"
      const std::size_t open = text.find('(', i + 2);
      if (open == std::string_view::npos) break;
      const std::string close = ")" + std::string(text.substr(i + 2, open - i - 2)) + "\"";
      const std::size_t end = text.find(close, open);
      for (std::size_t k = i; k < std::min(end, text.size()); ++k) {
        if (text[k] == '\n') out += '\n';
      }
      out += "\"\"";
      if (end == std::string_view::npos) break;
      i = end + close.size() - 1;
    } else if (c == '"' || (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(text[i - 1]))))) {
      out += c;
      for (++i; i < text.size() && text[i] != c; ++i) {
        if (text[i] == '\\') ++i;
      }
      out += c;
    } else {
      out += c;
    }
  }
  return out;
}

// The top-level arguments of the template argument list that starts after
// the '<' at `open`, each trimmed.
std::vector<std::string> template_arguments(std::string_view code, std::size_t open) {
  std::vector<std::string> args;
  std::string current;
  int depth = 0;
  for (std::size_t i = open + 1; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '<' || c == '(' || c == '[' || c == '{') ++depth;
    if ((c == '>' || c == ')' || c == ']' || c == '}') && depth-- == 0) break;
    if (c == ',' && depth == 0) {
      args.push_back(current);
      current.clear();
      continue;
    }
    current += c == '\n' ? ' ' : c;
  }
  args.push_back(current);
  for (auto& a : args) {
    const auto first = a.find_first_not_of(" \t");
    const auto last = a.find_last_not_of(" \t");
    a = first == std::string::npos ? std::string() : a.substr(first, last - first + 1);
  }
  return args;
}

bool text_type(std::string key) {
  for (const char* drop : {"const ", "std::", " "}) {
    for (auto at = key.find(drop); at != std::string::npos; at = key.find(drop)) key.erase(at, std::strlen(drop));
  }
  for (const char* name : {"string", "string_view", "u8string", "u8string_view", "char*", "fs::path",
                           "filesystem::path", "path"}) {
    if (key == name) return true;
  }
  return false;
}

// Calls f(at, arguments) for each use of the template `name` in `code`:
// where the name starts and its template arguments.
template <class F>
void each_use(const std::string& code, std::string_view name, F&& f) {
  for (std::size_t at = code.find(name); at != std::string::npos; at = code.find(name, at + 1)) {
    const bool word_start = at == 0 || !(std::isalnum(static_cast<unsigned char>(code[at - 1])) || code[at - 1] == '_');
    std::size_t open = at + name.size();
    while (open < code.size() && code[open] == ' ') ++open;
    if (!word_start || open >= code.size() || code[open] != '<') continue;
    f(at, template_arguments(code, open));
  }
}

// "LINE: declaration" for each unordered container of `text` keyed by text
// without JsonKeyHash, and for each use of the standard hash of text (a
// hash kept in place of the text, say).
std::vector<std::string> standard_hashed_text(std::string_view text) {
  const std::string code = code_only(text);
  std::vector<std::string> found;
  const auto line_of = [&](std::size_t at) {
    return std::to_string(1 + std::count(code.begin(), code.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
  };
  each_use(code, "hash", [&](std::size_t at, const std::vector<std::string>& args) {
    if (args.size() == 1 && text_type(args[0])) found.push_back(line_of(at) + ": hash<" + args[0] + ">");
  });
  for (std::string_view kind : {"unordered_map", "unordered_set", "unordered_multimap", "unordered_multiset"}) {
    const std::size_t hash_at = kind.find("map") != std::string_view::npos ? 2 : 1;
    each_use(code, kind, [&](std::size_t at, const std::vector<std::string>& args) {
      if (args.empty() || !text_type(args[0])) return;
      if (args.size() > hash_at && args[hash_at].find("JsonKeyHash") != std::string::npos) return;
      std::string args_text;
      for (const auto& a : args) args_text += (args_text.empty() ? "" : ", ") + a;
      found.push_back(line_of(at) + ": " + std::string(kind) + "<" + args_text + ">");
    });
  }
  return found;
}

TEST(KeyedHash, TheCheckFindsTextKeysUnderTheStandardHash) {
  struct Case {
    const char* code;
    bool flagged;
  };
  const Case cases[] = {
      {"std::unordered_map<std::string_view, dom::element> nodes;", true},
      {"std::unordered_map<std::string, std::vector<Json>> parts_of;", true},
      {"std::unordered_set<std::string_view> seen;", true},
      {"std::unordered_map<\n    const std::string,\n    int> m;", true},
      {"using Index = std::unordered_multimap<std::string, int, std::hash<std::string>>;", true},
      {"std::unordered_set<fs::path> files;", true},
      {"std::unordered_map<std::string_view, dom::element, JsonKeyHash> nodes;", false},
      {"std::unordered_set<std::string, JsonKeyHash, std::equal_to<>> keys;", false},
      {"std::unordered_set<std::uint64_t> sampled_ids_;", false},
      {"const std::uint64_t id = std::hash<std::string_view>{}(message_id);", true},
      {"std::size_t h = std::hash<std::string>()(name);", true},
      {"const std::uint64_t id = JsonKeyHash{}(message_id);", false},
      {"std::size_t h = std::hash<std::uint64_t>{}(n);", false},
      {"std::unordered_map<int, std::string> names;", false},
      {"// std::unordered_map<std::string, int> in a comment", false},
      {"const char* s = \"std::unordered_set<std::string> in a string\";", false},
      {"#include <unordered_map>", false},
  };
  for (const auto& c : cases) EXPECT_EQ(!standard_hashed_text(c.code).empty(), c.flagged) << c.code;
}

// The session code and the brief made from a session: each lists every
// place it hashes text under the standard hash.
TEST(KeyedHash, TheSessionCodeKeysTextWithTheKeyedHash) {
  const fs::path root = ZELTO_SOURCES;
  const struct {
    const char* folder;
    std::size_t at_least;  // files, so that a moved folder does not pass unread
  } folders[] = {{"sessions", 20}, {"checkpoint", 4}};
  for (const auto& folder : folders) {
    const fs::path sources = root / folder.folder;
    ASSERT_TRUE(fs::is_directory(sources)) << sources;
    std::size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(sources)) {
      const auto ext = entry.path().extension();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
      ++files;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      for (const auto& hit : standard_hashed_text(text.str())) {
        ADD_FAILURE() << entry.path().lexically_relative(root).string() << ":" << hit
                      << " hashes text under the standard hash; give it JsonKeyHash";
      }
    }
    EXPECT_GE(files, folder.at_least) << sources;
  }
}

}  // namespace
