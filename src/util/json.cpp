#include "util/json.hpp"

#include <cmath>
#include <unordered_set>

namespace zelto {

namespace {

template <class J>
std::optional<J> parse_limited(std::string_view text) {
  // The depth is checked in one pass first: a parser callback would do it
  // too, but with a callback the library walks the whole enclosing container
  // again at every close, which makes long arrays of objects quadratic.
  if (nests_deeper_than(text, kMaxJsonDepth)) return std::nullopt;
  try {
    return J::parse(text.begin(), text.end());
  } catch (const std::exception&) {
    return std::nullopt;
  }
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
    std::unordered_set<std::string> keys;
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

bool nests_deeper_than(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"': in_string = true; break;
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
  RepeatFinder finder;
  try {
    if (!nlohmann::json::sax_parse(text.begin(), text.end(), &finder)) return {};
  } catch (const std::exception&) {
    return {};
  }
  return std::move(finder.found);
}

Json finite_or_null(const std::optional<double>& v) {
  return v && std::isfinite(*v) ? Json(*v) : Json(nullptr);
}

}  // namespace zelto
