#include "sessions/readers/json_string.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "util/text.hpp"

namespace zelto {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at `at`, or -1.
long hex4(std::string_view raw, std::size_t at) {
  if (at + 4 > raw.size()) return -1;
  long v = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const int d = hex_digit(raw[at + k]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

}  // namespace

bool json_number(std::string_view t) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i > from;
  };
  if (i < t.size() && t[i] == '-') ++i;
  if (i < t.size() && t[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == t.size();
}

bool holds_cut(std::string_view text, std::size_t cap) {
  const std::string_view t = trim_ws(text);
  if (t.size() <= cap) return false;
  // The text is valid UTF-8 (no character is ever split), so a character
  // takes at most four bytes, and the characters are the bytes that are not
  // continuation bytes (10xxxxxx), counted eight at a time.
  if (t.size() / 4 > cap) return true;
  std::size_t continuation = 0, i = 0;
  for (; i + 8 <= t.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, t.data() + i, 8);
    // One bit per continuation byte, moved to the bottom of its byte; the
    // multiplication sums the eight bytes into the top one.
    const std::uint64_t marks = ((w & ~(w << 1)) & 0x8080808080808080ULL) >> 7;
    continuation += static_cast<std::size_t>((marks * 0x0101010101010101ULL) >> 56);
  }
  for (; i < t.size(); ++i) continuation += (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80;
  return t.size() - continuation > cap;
}

bool append_string_prefix(std::string_view token, StringPrefix& prefix) {
  std::string& out = prefix.text;
  const std::size_t cap = prefix.cap;
  std::size_t& check = prefix.check;
  if (prefix.enough) return true;
  while (!token.empty() && json_space(token.back())) token.remove_suffix(1);
  if (token.size() < 2 || token.front() != '"' || token.back() != '"') return false;
  const std::string_view raw = token.substr(1, token.size() - 2);
  std::size_t i = 0;
  while (i < raw.size()) {
    if (out.size() >= check) {
      if (holds_cut(out, cap)) {
        prefix.enough = true;
        return true;
      }
      check = out.size() * 2;
    }
    if (raw[i] != '\\') {
      // Plain bytes up to the next escape, looked for only as far as the
      // text is wanted: a long string is never scanned whole.
      const std::size_t room = std::min(raw.size() - i, check - std::min(check, out.size()) + 1);
      const void* bs = std::memchr(raw.data() + i, '\\', room);
      std::size_t stop = bs ? static_cast<std::size_t>(static_cast<const char*>(bs) - raw.data()) : i + room;
      // Never inside a character: its last bytes would look like another.
      while (stop < raw.size() && raw[stop] != '\\' && (static_cast<unsigned char>(raw[stop]) & 0xC0) == 0x80) ++stop;
      out.append(raw.substr(i, stop - i));
      i = stop;
      continue;
    }
    if (i + 1 >= raw.size()) return false;
    const char c = raw[i + 1];
    i += 2;
    switch (c) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        long cp = hex4(raw, i);
        if (cp < 0) return false;
        i += 4;
        if (cp >= 0xD800 && cp < 0xDC00) {
          if (i + 2 > raw.size() || raw[i] != '\\' || raw[i + 1] != 'u') return false;
          const long low = hex4(raw, i + 2);
          if (low < 0xDC00 || low > 0xDFFF) return false;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          i += 6;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          return false;
        }
        append_utf8(out, static_cast<char32_t>(cp));
        break;
      }
      default: return false;
    }
  }
  return true;
}

std::optional<std::string> closed_json_prefix(std::string_view head) {
  std::size_t i = 0;
  while (i < head.size() && json_space(head[i])) ++i;
  if (i == head.size() || head[i] != '{') return std::nullopt;
  // What may come next inside the innermost open container.
  enum class Next { Key, Colon, Value, Comma };
  std::string open;  // the open containers, '{' or '['
  Next next = Next::Value;
  // The last point where the text can end: its length, and how many
  // containers are open there. Those stay as they were until the next such
  // point, since closing one makes one.
  std::size_t end = 0;
  std::size_t end_open = 0;
  bool in_string = false;
  bool key = false;           // the string being read is a key
  std::size_t string_end = 0; // the string's text up to its last whole character or escape
  const auto can_end = [&](std::size_t at) {
    end = at;
    end_open = open.size();
  };
  for (; i < head.size(); ++i) {
    const char c = head[i];
    if (in_string) {
      if (c == '"') {
        in_string = false;
        next = key ? Next::Colon : Next::Comma;
        if (!key) can_end(i + 1);
      } else if (c == '\\') {
        // An escape counts once whole: "\u" and four hex digits, or one byte.
        const std::size_t len = i + 1 < head.size() && head[i + 1] == 'u' ? 6 : 2;
        if (i + len > head.size()) break;
        i += len - 1;
        string_end = i + 1;
      } else {
        string_end = i + 1;
      }
      continue;
    }
    if (json_space(c)) continue;
    switch (c) {
      case '{':
      case '[':
        if (next != Next::Value) goto done;
        open.push_back(c);
        next = c == '{' ? Next::Key : Next::Value;
        can_end(i + 1);
        break;
      case '}':
      case ']':
        if (open.empty() || open.back() != (c == '}' ? '{' : '[')) goto done;
        if (next == Next::Colon || (next == Next::Value && open.back() == '{')) goto done;
        open.pop_back();
        next = Next::Comma;
        can_end(i + 1);
        if (open.empty()) goto done;
        break;
      case ',':
        if (next != Next::Comma) goto done;
        next = open.back() == '{' ? Next::Key : Next::Value;
        break;
      case ':':
        if (next != Next::Colon) goto done;
        next = Next::Value;
        break;
      case '"':
        if (next != Next::Key && next != Next::Value) goto done;
        in_string = true;
        key = next == Next::Key;
        string_end = i + 1;
        break;
      default:
        // A number or a literal: whole once something follows it.
        if (next != Next::Value) goto done;
        next = Next::Comma;
        while (i + 1 < head.size() && !json_space(head[i + 1]) && head[i + 1] != ',' && head[i + 1] != '}' &&
               head[i + 1] != ']') {
          ++i;
        }
        if (i + 1 < head.size()) can_end(i + 1);
        break;
    }
  }
done:
  std::string out;
  std::size_t closing = end_open;
  if (in_string && !key) {
    // A string value cut inside ends where its last whole character does.
    std::size_t cut = string_end;
    std::size_t back = 0;  // continuation bytes at the end
    while (back < 3 && cut > back && (static_cast<unsigned char>(head[cut - 1 - back]) & 0xC0) == 0x80) ++back;
    if (cut > back) {
      const auto lead = static_cast<unsigned char>(head[cut - 1 - back]);
      const std::size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
      if (want > back + 1) cut -= back + 1;
    }
    out.reserve(cut + open.size() + 1);
    out.append(head.substr(0, cut));
    out.push_back('"');
    closing = open.size();
  } else {
    out.reserve(end + end_open);
    out.append(head.substr(0, end));
  }
  for (std::size_t k = closing; k > 0; --k) out.push_back(open[k - 1] == '{' ? '}' : ']');
  return out;
}

}  // namespace zelto
