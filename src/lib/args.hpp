// Reading a command's arguments by key, with the exact sentences that name
// a missing or mistyped argument.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "util/failure.hpp"
#include "util/json.hpp"

namespace zelto {

// Raised while reading arguments; its text is the whole failure sentence.
struct ArgError : SentenceError {
  using SentenceError::SentenceError;
};

// The text a command's arguments were parsed from, kept for the one check a
// parsed value cannot make: whether an object gave a key twice (the parsed
// object keeps the last value). Only a structure that must not repeat its
// fields looks at it, so a call that has none costs no second pass.
struct ArgsText {
  std::shared_ptr<const void> owner;  // keeps `text` alive
  std::string_view text;
  // The JSON pointer of the arguments inside `text`: "" when the text is the
  // arguments alone, "/args" for the page's message.
  std::string at;

  // A copy of `text` that it owns.
  static ArgsText copy_of(std::string_view text, std::string at = {});
};

// Reads a command's arguments by key. A required argument that is missing or
// of the wrong type raises ArgError with the shell's argument error; optional
// ones read a missing key or null as absent. Read in the order of the table,
// so the first bad argument is the one reported.
class Args {
 public:
  // `text`, when given, is what `args` was parsed from (ArgsText).
  Args(std::string command, Json args, ArgsText text = {});

  std::string text(std::string_view key) const;
  // A text that names a file or folder: one holding a NUL byte is refused,
  // since the system would read only the part before it.
  std::string path(std::string_view key) const;
  std::vector<std::string> paths(std::string_view key) const;
  std::optional<std::string> opt_text(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::optional<bool> opt_bool(std::string_view key) const;
  std::int64_t integer(std::string_view key) const;
  std::optional<std::int64_t> opt_integer(std::string_view key) const;
  std::vector<std::string> texts(std::string_view key) const;
  // A list (its items unchecked) or an object, required.
  const Json& list(std::string_view key) const;
  const Json& object(std::string_view key) const;
  // A whole number from 0 to 2^32-1, required.
  std::uint32_t u32(std::string_view key) const;
  // A whole number from 0 to 2^64-1, required.
  std::uint64_t u64(std::string_view key) const;

  // For arguments that hold a structure: the failure of argument `key`
  // because of `why` ("missing field `x`", …).
  [[noreturn]] void fail_arg(std::string_view key, const std::string& why) const;
  // The field `name` of a structure inside argument `key` (`field` is null
  // when missing), which must be a text.
  std::string field_text(std::string_view key, const Json* field, std::string_view name) const;
  // A value inside argument `key` that must be a whole number from 0 to 2^32-1.
  std::uint32_t u32_value(std::string_view key, const Json& v) const;
  // Fails argument `key` when its structure gave one of its fields twice in
  // the arguments' text (nothing is known without the text).
  void refuse_repeated_fields(std::string_view key) const;

  const std::string& command() const { return command_; }
  const Json& raw() const { return args_; }

 private:
  const Json* find(std::string_view key) const;
  [[noreturn]] void missing(std::string_view key) const;
  [[noreturn]] void mismatch(std::string_view key, const Json& v, std::string_view expected) const;

  std::string command_;
  Json args_;
  ArgsText text_;
};

// Describes a JSON value the way the argument errors name it ("null",
// "string \"x\"", "integer `5`", …).
std::string describe_json(const Json& v);

}  // namespace zelto
