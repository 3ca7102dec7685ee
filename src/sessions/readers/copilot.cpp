#include "sessions/readers/copilot.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "sessions/readers/one_line.hpp"
#include "sessions/readers/chat_export.hpp"
#include "sessions/readers/dom_read.hpp"
#include "sessions/readers/file_text.hpp"
#include "sessions/readers/json_document.hpp"
#include "sessions/readers/slash_command.hpp"
#include "store/paths.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace zelto {

namespace dom = simdjson::dom;
namespace fs = std::filesystem;

using dom_read::count_at;
using dom_read::field;
using dom_read::int_at;
using dom_read::starts_with;
using dom_read::str_at;

namespace {

// "Canceled": what the chat records when the user stops a reply.
bool is_cancel_message(std::string_view message) {
  std::string_view m = trim_ws(message);
  while (!m.empty() && m.back() == '.') m.remove_suffix(1);
  const std::string lower = to_lower(m);
  return lower == "canceled" || lower == "cancelled";
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" escapes decoded; a "%" without two hex digits stays as it is.
std::string percent_decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      const int hi = hex_value(s[i + 1]);
      const int lo = hex_value(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

std::string backslashed(std::string text) {
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

std::string_view without_leading_slashes(std::string_view s) {
  const auto at = s.find_first_not_of('/');
  return at == std::string_view::npos ? std::string_view() : s.substr(at);
}

// The path of the first key, by bytes, of a `uris` object.
std::optional<std::string> first_uri_path(const dom::element& uris, PathStyle style) {
  std::optional<std::string_view> first;
  for (auto [key, value] : object_of(uris)) {
    (void)value;
    if (!first || key < *first) first = key;
  }
  if (!first) return std::nullopt;
  return file_uri_to_path(*first, style);
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t at = 0;
  for (std::size_t hit; (hit = text.find(from, at)) != std::string::npos; at = hit + from.size()) {
    out.append(text, at, hit - at);
    out.append(to);
  }
  out.append(text, at, std::string::npos);
  return out;
}

// The text of a Markdown response part. Older sessions keep it in `value`;
// newer ones write {"kind": "markdownContent", "content": {"value": …}}.
std::string markdown_text(const dom::element& part) {
  if (auto value = field(part, "value")) {
    std::string text = text_of(*value);
    if (!text.empty()) return text;
  }
  if (auto content = field(part, "content")) return text_of(*content);
  return {};
}

struct SessionReader {
  PathStyle style;
  SessionSummary summary;
  std::vector<SessionEvent> events;
  std::vector<std::string> touched;

  void flush(std::string& buffer, const std::optional<std::string>& ts) {
    if (!trim_ws(buffer).empty()) push_event(events, EventKind::Assistant, ts, buffer, 8000);
    buffer.clear();
  }

  void edit(const std::optional<std::string>& file, const std::optional<std::string>& ts) {
    if (!file) return;
    touched.push_back(*file);
    push_tool_call(events, ts, "Edit", "", file, std::nullopt);
  }

  void tool_invocation(const dom::element& part, const std::optional<std::string>& ts) {
    auto past = field(part, "pastTenseMessage");
    auto invocation = field(part, "invocationMessage");
    std::string summary_text;
    if (auto v = past ? str_at(*past, "value") : std::nullopt) {
      summary_text = std::string(*v);
    } else if (auto w = invocation ? str_at(*invocation, "value") : std::nullopt) {
      summary_text = std::string(*w);
    }
    summary_text = replace_all(std::move(summary_text), "[](", "(");
    std::optional<std::string> file;
    auto uris = past ? field(*past, "uris") : std::nullopt;
    if (!uris || !uris->is_object()) uris = invocation ? field(*invocation, "uris") : std::nullopt;
    if (uris && uris->is_object()) file = first_uri_path(*uris, style);
    if (file) touched.push_back(*file);
    push_tool_call(events, ts, str_at(part, "toolId").value_or("tool"), summary_text, file,
                   std::nullopt);
  }

  void request(const dom::element& req) {
    if (!req.is_object()) return;
    std::optional<std::string> ts;
    if (auto ms = int_at(req, "timestamp")) ts = ms_to_rfc3339(*ms);
    if (auto message = field(req, "message")) {
      if (auto text = str_at(*message, "text"); text && !trim_ws(*text).empty()) {
        push_user_turn(events, ts, *text, 10000);
      }
    }
    if (auto model = str_at(req, "modelId")) summary.model = name_field(*model);
    if (auto tokens = count_at(req, "promptTokens")) summary.context_tokens = *tokens;
    std::string buffer;
    if (auto response = field(req, "response"); response && response->is_array()) {
      for (dom::element part : array_of(*response)) {
        auto kind = str_at(part, "kind");
        if (!kind || *kind == "markdownContent") {
          buffer += markdown_text(part);
        } else if (*kind == "inlineReference") {
          std::string name;
          if (auto given = str_at(part, "name")) {
            name = std::string(*given);
          } else if (auto ref = field(part, "inlineReference")) {
            if (auto p = uri_object_path(*ref, style)) {
              const auto cut = p->find_last_of("\\/");
              name = cut == std::string::npos ? *p : p->substr(cut + 1);
            }
          }
          buffer += "`" + name + "`";
        } else if (*kind == "codeblockUri" || *kind == "textEditGroup") {
          auto uri = field(part, "uri");
          edit(uri ? uri_object_path(*uri, style) : std::nullopt, ts);
        } else if (*kind == "toolInvocationSerialized") {
          flush(buffer, ts);
          tool_invocation(part, ts);
        }
      }
    }
    flush(buffer, ts);
    if (auto result = field(req, "result")) {
      if (auto details = field(*result, "errorDetails")) {
        if (auto message = str_at(*details, "message")) {
          SessionEvent e;
          e.ts = ts;
          e.text = cut_chars(*message, 600);
          if (is_cancel_message(*message)) {
            // The user stopped the reply: no failure, an interruption.
            e.kind = EventKind::Note;
            e.tool = "interrupt";
          } else {
            e.kind = EventKind::Error;
            e.is_error = true;
          }
          events.push_back(std::move(e));
        }
      }
    }
  }

  void document(const dom::element& root) {
    if (auto title = str_at(root, "customTitle")) summary.title = cut_chars(*title, 90);
    if (auto created = int_at(root, "creationDate")) summary.started = ms_to_rfc3339(*created);
    std::optional<dom::element> at = root;
    for (std::string_view key : {"inputState", "selectedModel", "metadata"}) {
      if (at) at = field(*at, key);
    }
    if (at) {
      if (auto window = count_at(*at, "maxInputTokens")) summary.context_window = *window;
    }
    auto requests = field(root, "requests");
    if (!requests || !requests->is_array()) return;
    for (dom::element req : array_of(*requests)) request(req);
  }
};

bool is_patch_log(const std::string& path) { return fs::path(path).extension() == ".jsonl"; }

ParsedSession read_document(std::string_view json_text, const std::string& path, PathStyle style) {
  SessionReader r{style, {}, {}, {}};
  with_json_document(json_text, [&](const std::optional<dom::element>& root) {
    if (root) r.document(*root);
  });
  const fs::path storage = fs::path(path).parent_path().parent_path();
  if (auto text = read_strict_text((storage / "workspace.json").string())) {
    if (auto doc = parse_json(*text)) {
      if (auto folder = text_at(*doc, "folder")) if (auto p = file_uri_to_path(*folder, style)) r.summary.cwd = folder_field(*p);
    }
  }
  return finish_session(std::move(r.summary), std::move(r.events), r.touched, style);
}

std::string dump(const nlohmann::json& doc) {
  return doc.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

nlohmann::json* PatchLog::set_path(const nlohmann::json& path) {
  nlohmann::json* at = &doc_;
  if (!path.is_array()) return at;
  // A path is never deeper than a document may nest.
  if (path.size() > static_cast<std::size_t>(kMaxJsonDepth)) return nullptr;
  for (const auto& step : path) {
    if (step.is_string()) {
      if (!at->is_object()) *at = nlohmann::json::object();
      at = &(*at)[step.get_ref<const std::string&>()];
      continue;
    }
    const auto index = as_count(step);
    if (!index || !at->is_array()) return nullptr;
    if (*index >= at->size()) {
      const std::uint64_t gap = *index - at->size();
      const std::uint64_t nulls = gap + 1;
      if (gap > kMaxPatchGap || nulls_padded_ + nulls > bytes_seen_) return nullptr;
      nulls_padded_ += nulls;
      at->get_ref<nlohmann::json::array_t&>().resize(static_cast<std::size_t>(*index) + 1);
    }
    at = &(*at)[static_cast<std::size_t>(*index)];
  }
  return at;
}

void PatchLog::feed_line(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  bytes_seen_ += line.size() + 1;
  if (trim_ws(line).empty()) return;
  auto parsed = valid_utf8(line) ? parse_json_sorted(line) : parse_json_sorted(lossy_utf8(line));
  if (!parsed || !parsed->is_object()) return;
  nlohmann::json& entry = *parsed;
  const auto kind = int_at(entry, "kind");
  if (!kind || *kind < 0 || *kind > 2) return;
  nlohmann::json value;
  if (auto it = entry.find("v"); it != entry.end()) value = std::move(*it);
  if (*kind == 0) {
    doc_ = std::move(value);
    return;
  }
  const nlohmann::json* k = member(entry, "k");
  nlohmann::json* target = set_path(k ? *k : nlohmann::json::array());
  if (!target) return;
  if (*kind == 1) {
    *target = std::move(value);
    return;
  }
  if (!target->is_array()) *target = nlohmann::json::array();
  auto& items = target->get_ref<nlohmann::json::array_t&>();
  if (const nlohmann::json* i = member(entry, "i")) {
    if (auto keep = as_count(*i); keep && *keep < items.size()) {
      items.resize(static_cast<std::size_t>(*keep));
    }
  }
  if (value.is_array()) {
    for (auto& item : value.get_ref<nlohmann::json::array_t&>()) items.push_back(std::move(item));
  }
}

std::optional<std::string> file_uri_to_path(std::string_view text, PathStyle style) {
  if (text.size() < 7 || !starts_with(text, "file://")) return std::nullopt;
  const std::string decoded = lossy_utf8(percent_decode(text.substr(7)));
  const std::string_view rest = without_leading_slashes(decoded);
  if (rest.size() >= 2 && rest[1] == ':') {
    return style == PathStyle::Windows ? backslashed(std::string(rest)) : std::string(rest);
  }
  return decoded;
}

std::optional<std::string> uri_object_path(const dom::element& value, PathStyle style) {
  if (auto fs_path = str_at(value, "fsPath")) return std::string(*fs_path);
  if (auto path = str_at(value, "path")) {
    if (style == PathStyle::Posix) return std::string(*path);
    return backslashed(std::string(without_leading_slashes(*path)));
  }
  if (auto external = str_at(value, "external")) return file_uri_to_path(*external, style);
  return std::nullopt;
}

ParsedSession read_copilot_chat(std::string_view text, const std::string& path, PathStyle style) {
  if (!is_patch_log(path)) return read_document(text, path, style);
  PatchLog log;
  dom_read::for_each_line(text, [&](std::string_view line) { log.feed_line(line); });
  return read_document(dump(log.document()), path, style);
}

tl::expected<ParsedSession, std::string> read_copilot_chat_file(const std::string& path) {
  if (!is_patch_log(path)) {
    auto text = read_file_text(path, kMaxWholeFileBytes);
    if (!text) return tl::make_unexpected(text.error());
    return read_document(std::string_view(text->data(), text->size()), path, PathStyle::Posix);
  }
  PatchLog log;
  auto read = for_each_file_line(path, [&](std::string_view line) {
    log.feed_line(line);
    return true;
  });
  if (!read) return tl::make_unexpected(read.error());
  return read_document(dump(log.document()), path, PathStyle::Posix);
}

}  // namespace zelto
