/*
 * Reads typed values out of a command's JSON argument object by key, turning a missing key or a
 * wrong type into an ArgError that names the key and the command. Each reader looks the key up
 * with find, then calls missing or mismatch, which both throw through fail_arg, so the value is
 * read only once those checks pass. Optional readers treat an absent key and a JSON null alike as
 * no value. ArgsText keeps the raw argument text alive through a shared owner so that
 * refuse_repeated_fields can scan it for object keys given twice.
 */
#include "lib/args.hpp"

#include "util/text.hpp"

namespace zelto {

// The view is taken from the heap copy, not from the caller's text, so it stays valid however
// often the ArgsText is copied or moved; moving the shared_ptr does not move the string it points
// to.
ArgsText ArgsText::copy_of(std::string_view text, std::string at) {
  auto owned = std::make_shared<const std::string>(text);
  const std::string_view view = *owned;
  return ArgsText{std::move(owned), view, std::move(at)};
}

Args::Args(std::string command, Json args, ArgsText text)
    : command_(std::move(command)), args_(std::move(args)), text_(std::move(text)) {}

// For example, 5 gives "integer `5`" and true gives "boolean `true`". A string goes through
// echo_cut and is then dumped as JSON, so it appears quoted and escaped. Arrays and objects are
// named only by kind.
std::string describe_json(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + v.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + v.dump() + "`";
    case Json::value_t::string:
      return "string " + Json(echo_cut(v.get_ref<const std::string&>())).dump();
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

const Json* Args::find(std::string_view key) const { return member(args_, key); }

// With command "x" and key "path" the sentence reads "invalid args `path` for command `x`: command
// x missing required key path".
void Args::missing(std::string_view key) const {
  fail_arg(key, "command " + command_ + " missing required key " + std::string(key));
}

void Args::mismatch(std::string_view key, const Json& v, std::string_view expected) const {
  fail_arg(key, "invalid type: " + describe_json(v) + ", expected " + std::string(expected));
}

// missing and mismatch never return, so v is dereferenced only when it is non-null and of the
// checked type.
std::string Args::text(std::string_view key) const {
  const Json* v = find(key);
  if (!v) missing(key);
  if (!v->is_string()) mismatch(key, *v, "a string");
  return v->get<std::string>();
}

// The string check in text runs first, so a non-string is reported as a type mismatch rather than
// a path problem.
std::string Args::path(std::string_view key) const {
  std::string p = text(key);
  if (p.find('\0') != std::string::npos) fail_arg(key, "a path cannot hold a NUL byte");
  return p;
}

// texts type-checks every item before any NUL check, so a later non-string item is reported ahead
// of an earlier item holding a NUL byte.
std::vector<std::string> Args::paths(std::string_view key) const {
  std::vector<std::string> out = texts(key);
  for (const auto& p : out)
    if (p.find('\0') != std::string::npos) fail_arg(key, "a path cannot hold a NUL byte");
  return out;
}

// Only absence and null count as no value; a present value of another type still fails, e.g. 5
// gives "invalid type: integer `5`, expected a string".
std::optional<std::string> Args::opt_text(std::string_view key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) mismatch(key, *v, "a string");
  return v->get<std::string>();
}

bool Args::boolean(std::string_view key) const {
  const Json* v = find(key);
  if (!v) missing(key);
  if (!v->is_boolean()) mismatch(key, *v, "a boolean");
  return v->get<bool>();
}

std::optional<bool> Args::opt_bool(std::string_view key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_boolean()) mismatch(key, *v, "a boolean");
  return v->get<bool>();
}

// Any value that as_i64 gives nothing for, whether not a number or not convertible, is reported as
// a type mismatch expecting "i64".
std::int64_t Args::integer(std::string_view key) const {
  const Json* v = find(key);
  if (!v) missing(key);
  const auto out = as_i64(*v);
  if (!out) mismatch(key, *v, "i64");
  return *out;
}

std::optional<std::int64_t> Args::opt_integer(std::string_view key) const {
  const Json* v = find(key);
  if (!v || v->is_null()) return std::nullopt;
  const auto out = as_i64(*v);
  if (!out) mismatch(key, *v, "i64");
  return out;
}

// The first non-string item fails the whole argument, and the sentence describes that item rather
// than the sequence.
std::vector<std::string> Args::texts(std::string_view key) const {
  const Json* v = find(key);
  if (!v) missing(key);
  if (!v->is_array()) mismatch(key, *v, "a sequence");
  std::vector<std::string> out;
  out.reserve(v->size());
  for (const auto& item : *v) {
    if (!item.is_string()) mismatch(key, item, "a string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

// The returned reference points into args_ and is valid only while this Args lives.
const Json& Args::list(std::string_view key) const {
  const Json* v = find(key);
  if (!v) missing(key);
  if (!v->is_array()) mismatch(key, *v, "a sequence");
  return *v;
}

const Json& Args::object(std::string_view key) const {
  const Json* v = find(key);
  if (!v) missing(key);
  if (!v->is_object()) mismatch(key, *v, "a map");
  return *v;
}

std::uint32_t Args::u32(std::string_view key) const {
  const Json* v = find(key);
  if (!v) missing(key);
  return u32_value(key, *v);
}

std::uint64_t Args::u64(std::string_view key) const {
  const Json* v = find(key);
  if (!v) missing(key);
  // Floats and other non-integers are type errors. An integer that as_count gives nothing for is a
  // value error instead.
  if (!v->is_number_integer()) mismatch(key, *v, "u64");  // signed or unsigned
  const auto n = as_count(*v);
  if (!n) fail_arg(key, "invalid value: " + describe_json(*v) + ", expected u64");
  return *n;
}

// The one place an ArgError is thrown. Every failure sentence starts "invalid args `KEY` for
// command `CMD`: ".
void Args::fail_arg(std::string_view key, const std::string& why) const {
  throw ArgError("invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + why);
}

// With no text, no duplicate can be known, so nothing is checked.
void Args::refuse_repeated_fields(std::string_view key) const {
  if (text_.text.empty()) return;
  // A field of the structure itself: "AT/key/field" with no further piece.
  const std::string inside = text_.at + "/" + std::string(key) + "/";
  for (const auto& pointer : repeated_keys(text_.text)) {
    // With at "/args" and key "opts", the prefix is "/args/opts/". "/args/opts/name" yields the
    // field "name", while "/args/opts/a/b" is skipped as a deeper piece.
    if (pointer.compare(0, inside.size(), inside) != 0) continue;
    std::string field = pointer.substr(inside.size());
    if (field.find('/') != std::string::npos) continue;
    // Undo the pointer's escapes: "~1" is "/", "~0" is "~".
    std::string name;
    // "a~1b" becomes "a/b". A '~' followed by anything other than '1' becomes '~', and a lone
    // trailing '~' is kept.
    for (std::size_t i = 0; i < field.size(); ++i) {
      if (field[i] == '~' && i + 1 < field.size()) {
        name += field[i + 1] == '1' ? '/' : '~';
        ++i;
      } else {
        name += field[i];
      }
    }
    // fail_arg throws, so only the first matching duplicate is reported.
    fail_arg(key, "duplicate field `" + echo_cut(name) + "`");
  }
}

// A missing field is named by `name`, but a type mismatch names only the argument `key`.
std::string Args::field_text(std::string_view key, const Json* field, std::string_view name) const {
  if (!field) fail_arg(key, "missing field `" + std::string(name) + "`");
  if (!field->is_string()) mismatch(key, *field, "a string");
  return field->get<std::string>();
}

// Integers above UINT32_MAX fail with a value error, e.g. 4294967296 gives "invalid value: integer
// `4294967296`, expected u32".
std::uint32_t Args::u32_value(std::string_view key, const Json& v) const {
  if (!v.is_number_integer()) mismatch(key, v, "u32");  // signed or unsigned
  const auto n = as_count(v);
  if (!n || *n > UINT32_MAX) fail_arg(key, "invalid value: " + describe_json(v) + ", expected u32");
  return static_cast<std::uint32_t>(*n);
}

}  // namespace zelto
