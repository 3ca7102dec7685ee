// Times each reader family on an input whose one container holds N elements,
// and on one whose one object holds N distinct keys, for N = 100,000 and
// 200,000, and prints the ratio of the two times: about 2 when reading is
// linear, about 4 when it is quadratic. Each size is timed several times and
// the median taken, so that a loaded machine does not decide the ratio.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/colliding_keys.hpp"
#include "sessions/readers/aider.hpp"
#include "sessions/readers/antigravity.hpp"
#include "sessions/readers/chat_export.hpp"
#include "sessions/readers/claude_code.hpp"
#include "sessions/readers/cline.hpp"
#include "sessions/readers/codex.hpp"
#include "sessions/readers/continue_session.hpp"
#include "sessions/readers/copilot.hpp"
#include "sessions/readers/cursor.hpp"
#include "sessions/readers/gemini_chat.hpp"
#include "sessions/readers/opencode.hpp"
#include "util/json.hpp"

namespace {

using namespace zelto;

// Joins n copies of piece with sep between them, with none before the first or after the last. For
// example, repeat("{}", 3) gives {},{},{}, and n = 0 gives the empty string. The reserve is one
// sep longer than the result, so appending never reallocates.
std::string repeat(const std::string& piece, std::size_t n, const std::string& sep = ",") {
  std::string out;
  out.reserve(n * (piece.size() + sep.size()));
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += sep;
    out += piece;
  }
  return out;
}

// An object of n distinct keys, as JSON text.
std::string keys(std::size_t n) {
  // For n = 2 this builds {"k0":0,"k1":1}, and n = 0 gives {}. Every key differs by its number.
  // The 16 bytes per key is only an estimate, and the string grows past it once the numbers get
  // long.
  std::string out = "{";
  out.reserve(n * 16);
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out += ',';
    out += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
  }
  return out + "}";
}

// The same, as the text of a JSON string (JSON held inside JSON).
std::string escaped_keys(std::size_t n) {
  // Puts a backslash before each double quote, so keys(1) becomes {\"k0\":0}. Placed between
  // quotes, that is a JSON string whose value is the object's text. keys() writes no backslashes
  // or control characters, so escaping the quotes is enough.
  std::string out;
  for (char c : keys(n)) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out;
}


// One reader under test. input builds the text whose one container holds n elements, and read runs
// the reader on a text and returns a count. The initializers in main that give only three members
// leave keyed empty, and main then prints dashes in the keys columns.
struct Family {
  const char* name;
  std::function<std::string(std::size_t)> input;
  std::function<std::size_t(const std::string&)> read;  // answers something, so it is not optimised away
  // The input whose one object holds n distinct keys; none for a family
  // that reads no JSON.
  std::function<std::string(std::size_t)> keyed = nullptr;
};

// An odd count gives a single middle value. With 5 runs, index 5 / 2 = 2 after sorting is the
// third fastest time.
constexpr int kRuns = 5;

// Times only the reading. The caller builds the input once, before calling, so building the text
// is never part of the measurement.
double median_seconds(const Family& f, const std::string& input) {
  std::vector<double> runs;
  for (int i = 0; i < kRuns; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    // Storing the count in a volatile keeps the call's result observable, so the read between the
    // two clock readings cannot be dropped.
    volatile std::size_t sink = f.read(input);
    (void)sink;
    const auto t1 = std::chrono::steady_clock::now();
    runs.push_back(std::chrono::duration<double>(t1 - t0).count());
  }
  // The fastest and slowest runs fall at the ends of the sorted list, so an outlier from a loaded
  // machine does not decide the result.
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

// Adds the kept events to the count of events the reader dropped, so the answer depends on the
// reading even when every element is dropped.
std::size_t events(const ParsedSession& p) { return p.events.size() + p.dropped.events; }

}  // namespace

int main() {
  const std::vector<Family> families = {
      {"claude-code (TodoWrite list)",
       [](std::size_t n) {
         return R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"TodoWrite","input":{"todos":[)" +
                repeat("{}", n) + "]}}]}}\n";
       },
       [](const std::string& s) { return events(read_claude_code(s)); },
       [](std::size_t n) {
         return R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"TodoWrite","input":{"todos":)" +
                keys(n) + "}}]}}\n";
       }},
      {"claude-code (to-do keys of one std::hash)",
       [](std::size_t n) {
         return R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"TodoWrite","input":{"todos":)" +
                testing_keys::object_of_one_std_hash(n) + "}}]}}\n";
       },
       [](const std::string& s) { return events(read_claude_code(s)); }},
      {"page message (keys of one std::hash)",
       [](std::size_t n) { return R"({"kind":"invoke","cmd":"x","args":)" + testing_keys::object_of_one_std_hash(n) + "}"; },
       [](const std::string& s) { return parse_json(s)->size() + repeated_keys(s).size(); }},
      {"codex (message content)",
       [](std::size_t n) {
         // A user message whose content array holds n empty objects.
         return R"({"type":"response_item","payload":{"type":"message","role":"user","content":[)" +
                repeat("{}", n) + "]}}\n";
       },
       [](const std::string& s) { return events(read_codex(s)); },
       [](std::size_t n) {
         // The n-key object appears only as the text of arguments, a JSON string. The reader meets
         // the keys only if it parses that text, and the \" at the end closes the string.
         return R"({"type":"response_item","payload":{"type":"function_call","name":"shell","arguments":")" +
                escaped_keys(n) + "\"}}\n";
       }},
      {"antigravity (tool calls)",
       [](std::size_t n) { return R"({"type":"PLANNER_RESPONSE","tool_calls":[)" + repeat("{}", n) + "]}\n"; },
       [](const std::string& s) { return events(read_antigravity("/nowhere/transcript.jsonl", s)); },
       [](std::size_t n) {
         // One tool call whose args is the n-key object.
         return R"({"type":"PLANNER_RESPONSE","tool_calls":[{"name":"edit","args":)" + keys(n) + "}]}\n";
       }},
      {"cursor (composer conversation)",
       [](std::size_t n) { return R"({"conversation":[)" + repeat("{}", n) + "]}"; },
       [](const std::string& s) {
         // The text is read as the composer row. An interpretation that returns nothing counts as
         // 0 events.
         CursorRows rows;
         rows.composer = s;
         auto r = interpret_cursor_rows(rows);
         return r ? r->events.size() : 0;
       },
       [](std::size_t n) {
         // rawArgs holds the keyed object as JSON text inside a JSON string, as with codex.
         return R"({"conversation":[{"type":2,"toolFormerData":{"name":"edit","rawArgs":")" + escaped_keys(n) +
                "\"}}]}";
       }},
      {"opencode (part data)",
       [](std::size_t n) { return R"({"type":"patch","files":[)" + repeat("{}", n) + "]}"; },
       [](const std::string& s) {
         // A single message "m" and a single part that names "m", so s is read as that message's
         // part data.
         OpencodeRows rows;
         rows.messages.push_back({"m", "{}", 1});
         rows.parts.push_back({"m", s});
         return interpret_opencode_rows(rows).touched.size() + 1;
       },
       [](std::size_t n) { return R"({"type":"tool","tool":"edit","state":{"input":)" + keys(n) + "}}"; }},
      {"copilot (document)",
       [](std::size_t n) { return R"({"requests":[)" + repeat("{}", n) + "]}"; },
       [](const std::string& s) { return events(read_copilot_chat(s, "/ws/h/chatSessions/s.json")); },
       [](std::size_t n) { return R"({"requests":[{"message":{"text":"a"},"result":)" + keys(n) + "}]}"; }},
      {"copilot (patch log)",
       [](std::size_t n) { return R"({"kind":0,"v":{"requests":[)" + repeat("{}", n) + "]}}\n"; },
       [](const std::string& s) { return events(read_copilot_chat(s, "/ws/h/chatSessions/s.jsonl")); },
       [](std::size_t n) { return R"({"kind":0,"v":{"requests":[{"message":{"text":"a"},"result":)" + keys(n) + "}]}}\n"; }},
      {"cline (conversation)", [](std::size_t n) { return "[" + repeat("{}", n) + "]"; },
       [](const std::string& s) { return events(read_cline_task(s, "/nowhere/api_conversation_history.json")); },
       [](std::size_t n) {
         // One assistant turn with one tool call whose input is the n-key object.
         return R"([{"role":"assistant","content":[{"type":"tool_use","name":"edit","input":)" + keys(n) + "}]}]";
       }},
      {"cline (report check, 64n-byte line)",
       [](std::size_t n) {
         // A user turn after a sub-task's call whose first line opens with
         // sixty separators: only its opening is judged as a report.
         return R"([{"role":"assistant","content":"<new_task><message>T-1 : docs</message></new_task>"},)"
                R"({"role":"user","content":")" +
                std::string(60, ':') + std::string(64 * n, 'x') + R"("}])";
       },
       [](const std::string& s) { return events(read_cline_task(s, "/nowhere/api_conversation_history.json")); }},
      {"gemini (messages)", [](std::size_t n) { return R"({"messages":[)" + repeat("{}", n) + "]}"; },
       [](const std::string& s) { return events(read_gemini_chat(s)); },
       [](std::size_t n) { return R"({"messages":[{"type":"gemini","toolCalls":[{"name":"edit","args":)" + keys(n) + "}]}]}"; }},
      {"continue (history)", [](std::size_t n) { return R"({"history":[)" + repeat("{}", n) + "]}"; },
       [](const std::string& s) { return events(read_continue_session(s)); },
       [](std::size_t n) {
         // The keyed object is the text of the function's arguments string.
         return R"({"history":[{"message":{"role":"assistant","toolCalls":[{"function":{"name":"run","arguments":")" +
                escaped_keys(n) + "\"}}]}}]}";
       }},
      {"aider (prompts)", [](std::size_t n) { return repeat("#### a", n, "\n") + "\n"; },
       [](const std::string& s) { return events(read_aider(s, "/p/.aider.chat.history.md")); }},
      {"chat export (JSON messages)",
       [](std::size_t n) { return "[" + repeat(R"({"role":"user","content":"a"})", n) + "]"; },
       [](const std::string& s) { return events(read_chat_export(s, "/chats/c.json", {})); },
       [](std::size_t n) { return R"([{"role":"user","content":"a","metadata":)" + keys(n) + "}]"; }},
      {"chat export (node ids of one std::hash)",
       [](std::size_t n) {
         // A branch of n nodes, each the parent of the next.
         const auto ids = testing_keys::keys_of_one_std_hash(n);
         // Node i names node i-1 as its parent, and node 0 has a null parent. For n = 3 the chain
         // runs ids[2] → ids[1] → ids[0] → null, and current_node is the last id, the end of the
         // branch.
         std::string out = R"({"mapping":{)";
         for (std::size_t i = 0; i < n; ++i) {
           out += (i ? "," : "") + testing_keys::quoted(ids[i]) + R"(:{"parent":)" +
                  (i ? testing_keys::quoted(ids[i - 1]) : std::string("null")) +
                  R"(,"message":{"author":{"role":"user"},"content":{"parts":["a"]}}})";
         }
         return out + R"(},"current_node":)" + testing_keys::quoted(ids.back()) + "}";
       },
       [](const std::string& s) { return events(read_chat_export(s, "/chats/c.json", {})); }},
      {"opencode (message ids of one std::hash)",
       [](std::size_t n) {
         // The messages' ids one after another, 24 bytes each; each message
         // has one part.
         std::string out;
         // The ids are written back to back with no separator. The read lambda below cuts them
         // apart again at every 24 bytes.
         for (const auto& id : testing_keys::keys_of_one_std_hash(n)) out += id;
         return out;
       },
       [](const std::string& s) {
         OpencodeRows rows;
         // Stepping 24 bytes at a time while at + 24 <= size gives one message per id and ignores
         // any shorter tail.
         for (std::size_t at = 0; at + 24 <= s.size(); at += 24) {
           const std::string id = s.substr(at, 24);
           // The message and its part share the id, which links the part to its message.
           rows.messages.push_back({id, R"({"role":"user"})", 1});
           rows.parts.push_back({id, R"({"type":"text","text":"a"})"});
         }
         return interpret_opencode_rows(rows).events.size();
       }},
      {"chat export (text turns)", [](std::size_t n) { return repeat("user: a", n, "\n") + "\n"; },
       [](const std::string& s) { return events(read_chat_export(s, "/chats/c.txt", {})); }},
      {"page message (parse + repeated keys)",
       [](std::size_t n) { return R"({"kind":"invoke","args":{"x":[)" + repeat("{}", n) + "]}}"; },
       [](const std::string& s) { return parse_json(s)->size() + repeated_keys(s).size(); },
       [](std::size_t n) { return R"({"kind":"invoke","cmd":"x","args":)" + keys(n) + "}"; }},
  };
  // The first three columns are for element inputs and the last three for keyed inputs. A ratio of
  // about 2 means linear reading and about 4 means quadratic.
  std::printf("%-40s %10s %10s %7s   %10s %10s %7s\n", "reader family (median of 5)", "100k el (s)", "200k el (s)",
              "ratio", "100k keys", "200k keys", "ratio");
  // Holds the largest ratio over every family and both columns, printed at the end as one
  // KEY=VALUE line.
  double worst = 0;
  for (const auto& f : families) {
    // Each size's input is built before it is timed. For example, a = 0.010 s and b = 0.021 s give
    // a ratio of 2.10.
    const double a = median_seconds(f, f.input(100000));
    const double b = median_seconds(f, f.input(200000));
    // A first time of 0, too fast to measure, gives a ratio of 0 rather than a division by zero,
    // so it never raises worst.
    const double ratio = a > 0 ? b / a : 0;
    worst = std::max(worst, ratio);
    std::printf("%-40s %10.4f %10.4f %7.2f", f.name, a, b, ratio);
    // Only families with a keyed builder are timed a second time.
    if (f.keyed) {
      const double ka = median_seconds(f, f.keyed(100000));
      const double kb = median_seconds(f, f.keyed(200000));
      const double kratio = ka > 0 ? kb / ka : 0;
      worst = std::max(worst, kratio);
      std::printf("   %10.4f %10.4f %7.2f\n", ka, kb, kratio);
    } else {
      // The dashes keep the row's columns aligned with the header.
      std::printf("   %10s %10s %7s\n", "-", "-", "-");
    }
  }
  std::printf("LINEARITY_WORST_RATIO=%.2f\n", worst);
  return 0;
}
