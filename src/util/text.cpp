#include "util/text.hpp"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <simdjson.h>

namespace zelto {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Length of the valid sequence that starts at `i`, or the length of the
// maximal invalid subpart (at least 1) with `ok` false.
std::size_t sequence_at(std::string_view s, std::size_t i, char32_t& out, bool& ok) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  ok = false;
  if (c < 0x80) {
    out = c;
    ok = true;
    return 1;
  }
  std::size_t need;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    cp = c & 0x0F;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    cp = c & 0x07;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 1;
  }
  std::size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= s.size()) return k;
    const unsigned char t = b(i + k);
    const unsigned char l = (k == 1) ? lo : 0x80;
    const unsigned char h = (k == 1) ? hi : 0xBF;
    if (t < l || t > h) return k;
    cp = (cp << 6) | (t & 0x3F);
  }
  out = cp;
  ok = true;
  return need + 1;
}

}  // namespace

bool valid_utf8(std::string_view bytes) {
  return simdjson::validate_utf8(bytes.data(), bytes.size());
}

std::string lossy_utf8(std::string_view bytes) {
  if (valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size() + 16);
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Copy runs of ASCII quickly.
    std::size_t j = i;
    while (j < bytes.size() && static_cast<unsigned char>(bytes[j]) < 0x80) ++j;
    out.append(bytes.data() + i, j - i);
    i = j;
    if (i >= bytes.size()) break;
    char32_t cp;
    bool ok;
    const std::size_t n = sequence_at(bytes, i, cp, ok);
    if (ok) {
      out.append(bytes.data() + i, n);
    } else {
      append_utf8(out, kReplacement);
    }
    i += n;
  }
  return out;
}

char32_t next_scalar(std::string_view text, std::size_t& i) {
  const unsigned char b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  char32_t cp;
  bool ok;
  const std::size_t n = sequence_at(text, i, cp, ok);
  i += n;
  return ok ? cp : kReplacement;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_white_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::string_view trim_ws(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t k = start;
    if (!is_white_space(next_scalar(text, k))) break;
    start = k;
  }
  std::size_t end = text.size();
  while (end > start) {
    // Step back to the start of the last scalar.
    std::size_t b = end - 1;
    while (b > start && (static_cast<unsigned char>(text[b]) & 0xC0) == 0x80 && end - b < 4) --b;
    std::size_t k = b;
    const char32_t c = next_scalar(text, k);
    if (k != end) {
      // Not one sequence ending at `end`: an invalid byte, which is not space.
      break;
    }
    if (!is_white_space(c)) break;
    end = b;
  }
  return text.substr(start, end - start);
}

std::size_t utf16_units(std::string_view text, std::size_t most) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size() && units < most;) units += next_scalar(text, i) >= 0x10000 ? 2 : 1;
  return units;
}

std::size_t count_chars(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    next_scalar(text, i);
    ++n;
  }
  return n;
}

std::string cut_chars(std::string_view text, std::size_t n) {
  const std::string_view t = trim_ws(text);
  // A text of at most n bytes has at most n scalars.
  if (t.size() <= n) return std::string(t);
  // Scalars are counted by their first bytes (valid UTF-8 has one per
  // scalar), so long texts are scanned without decoding: eight bytes at a
  // time while the cut lies further on, then byte by byte.
  std::size_t count = 0;
  std::size_t i = 0;
  for (; i + 8 <= t.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, t.data() + i, 8);
    // One bit per continuation byte (10xxxxxx) at the bottom of its byte;
    // the multiplication sums the eight bytes into the top one.
    const std::uint64_t marks = ((w & ~(w << 1)) & 0x8080808080808080ULL) >> 7;
    const std::size_t firsts = 8 - static_cast<std::size_t>((marks * 0x0101010101010101ULL) >> 56);
    if (count + firsts > n) break;
    count += firsts;
  }
  for (; i < t.size(); ++i) {
    if ((static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) continue;
    if (count == n) {
      // Sized once: appending the ellipsis to a copy would double its room.
      std::string out;
      out.reserve(i + 3);
      out.append(t.substr(0, i));
      out += "\xE2\x80\xA6";
      return out;
    }
    ++count;
  }
  return std::string(t);
}

std::string echo_cut(std::string_view value) {
  // Four bytes per scalar at most: a longer value is cut in its bytes first,
  // so a huge argument is never decoded whole.
  const bool long_bytes = value.size() > kEchoChars * 4;
  std::string text = lossy_utf8(value.substr(0, kEchoChars * 4));
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count == kEchoChars) {
      text.resize(i);
      return text + "\xE2\x80\xA6";
    }
    ++count;
  }
  return long_bytes ? text + "\xE2\x80\xA6" : text;
}

std::string to_lower(std::string_view text) {
  bool ascii = true;
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) return ascii_lower(text);
  const std::string src = lossy_utf8(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status),
                                                            &ucasemap_close);
  if (U_FAILURE(status)) return ascii_lower(src);
  std::string out(src.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    const int32_t len = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()),
                                             src.data(), static_cast<int32_t>(src.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(len), '\0');
      continue;
    }
    if (U_FAILURE(status)) return ascii_lower(src);
    out.resize(static_cast<std::size_t>(len));
    return out;
  }
  return ascii_lower(src);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace zelto
