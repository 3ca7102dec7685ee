#include "util/json.hpp"

#include <sodium.h>

#include <cmath>
#include <cstring>
#include <unordered_set>

namespace zelto {

namespace {

// The key of this process's key hash, drawn from the system's random source
// the first time a key is hashed.
struct ProcessHashKey {
  unsigned char bytes[crypto_shorthash_KEYBYTES];
  ProcessHashKey() {
    (void)sodium_init();  // also safe to call again; the random source opens itself when needed
    randombytes_buf(bytes, sizeof bytes);
  }
};

const ProcessHashKey& process_hash_key() {
  static const ProcessHashKey key;
  return key;
}

template <class J>
std::optional<J> parse_limited(std::string_view text) {
  // The depth is checked in one pass first: a parser callback would do it
  // too, but with a callback the library walks the whole enclosing container
  // again at every close, which makes long arrays of objects quadratic.
  if (nests_deeper_than(text, kMaxJsonDepth)) return std::nullopt;
  try {
    return J::parse(text.begin(), text.end());
  } catch (const std::exception&) {
  }
  // Looked at only when the text was refused, so a sound text pays nothing.
  const auto mended = mend_lone_surrogates(text);
  if (!mended) return std::nullopt;
  try {
    return J::parse(mended->begin(), mended->end());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The value of four hexadecimal digits at `at`, or -1.
long hex4_at(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return -1;
  long v = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      d = c - 'A' + 10;
    } else {
      return -1;
    }
    v = v * 16 + d;
  }
  return v;
}

std::string pointer_piece(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (char c : key) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

// Notes the keys of each open object; builds no document.
class RepeatFinder : public nlohmann::json_sax<nlohmann::json> {
 public:
  std::vector<std::string> found;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override {
    open_.push_back(Frame{piece(), true});
    return true;
  }
  bool key(string_t& k) override {
    Frame& f = open_.back();
    f.key = k;
    if (!f.keys.insert(k).second) found.push_back(path() + "/" + pointer_piece(k));
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    open_.push_back(Frame{piece(), false});
    return true;
  }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    found.clear();
    return false;
  }

 private:
  struct Frame {
    std::string name;  // this container's piece of the pointer
    bool object = false;
    std::unordered_set<std::string, JsonKeyHash, std::equal_to<>> keys;
    std::string key;          // the object's current key
    std::size_t index = 0;    // the array's next index
  };

  // The pointer piece of the value that starts now in the innermost container.
  std::string piece() const {
    if (open_.empty()) return {};
    const Frame& f = open_.back();
    return f.object ? pointer_piece(f.key) : std::to_string(f.index);
  }
  std::string path() const {
    std::string p;
    for (std::size_t i = 1; i < open_.size(); ++i) p += "/" + open_[i].name;
    return p;
  }
  bool value() {
    if (!open_.empty() && !open_.back().object) ++open_.back().index;
    return true;
  }
  bool close() {
    open_.pop_back();
    return value();
  }

  std::vector<Frame> open_;
};

}  // namespace

std::size_t JsonKeyHash::operator()(std::string_view key) const noexcept {
  static_assert(crypto_shorthash_BYTES == sizeof(std::uint64_t));
  unsigned char out[crypto_shorthash_BYTES];
  crypto_shorthash(out, reinterpret_cast<const unsigned char*>(key.data()), key.size(), process_hash_key().bytes);
  std::uint64_t v;
  std::memcpy(&v, out, sizeof v);
  return static_cast<std::size_t>(v);
}

bool nests_deeper_than(std::string_view text, int limit) {
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '"': i = json_string_end(text, i) - 1; break;
      case '[':
      case '{':
        if (++depth > limit) return true;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return false;
}

std::optional<std::string> mend_lone_surrogates(std::string_view text) {
  std::string out;
  std::size_t copied = 0;  // text before this is in `out`
  std::size_t i = 0;
  bool mended = false;
  while (i < text.size()) {
    const void* bs = std::memchr(text.data() + i, '\\', text.size() - i);
    if (!bs) break;
    i = static_cast<std::size_t>(static_cast<const char*>(bs) - text.data());
    if (i + 1 >= text.size()) break;
    if (text[i + 1] != 'u') {  // another escape, an escaped backslash among them
      i += 2;
      continue;
    }
    const long cp = hex4_at(text, i + 2);
    if (cp < 0xD800 || cp > 0xDFFF) {
      i += 2;
      continue;
    }
    if (cp < 0xDC00 && i + 12 <= text.size() && text[i + 6] == '\\' && text[i + 7] == 'u') {
      const long low = hex4_at(text, i + 8);
      if (low >= 0xDC00 && low <= 0xDFFF) {  // a pair: one character
        i += 12;
        continue;
      }
    }
    if (!mended) out.reserve(text.size());
    out.append(text.substr(copied, i - copied));
    out += "\\ufffd";
    i += 6;
    copied = i;
    mended = true;
  }
  if (!mended) return std::nullopt;
  out.append(text.substr(copied));
  return out;
}

std::optional<Json> parse_json(std::string_view text) { return parse_limited<Json>(text); }

void append_json(std::string& out, const Json& v) {
  // The writer Json::dump itself uses, given our string to append to.
  nlohmann::detail::serializer<Json> writer(nlohmann::detail::output_adapter<char>(out), ' ',
                                            Json::error_handler_t::replace);
  writer.dump(v, false, false, 0);
}

std::optional<nlohmann::json> parse_json_sorted(std::string_view text) {
  return parse_limited<nlohmann::json>(text);
}

std::vector<std::string> repeated_keys(std::string_view text) {
  if (nests_deeper_than(text, kMaxJsonDepth)) return {};
  auto find = [](std::string_view t) -> std::optional<std::vector<std::string>> {
    RepeatFinder finder;
    try {
      if (!nlohmann::json::sax_parse(t.begin(), t.end(), &finder)) return std::nullopt;
    } catch (const std::exception&) {
      return std::nullopt;
    }
    return std::move(finder.found);
  };
  if (auto found = find(text)) return std::move(*found);
  const auto mended = mend_lone_surrogates(text);
  return mended ? find(*mended).value_or(std::vector<std::string>{}) : std::vector<std::string>{};
}

Json finite_or_null(const std::optional<double>& v) {
  return v && std::isfinite(*v) ? Json(*v) : Json(nullptr);
}

}  // namespace zelto
