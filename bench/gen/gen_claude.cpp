// Writes seeded, realistic Claude Code transcripts for the benchmarks: user
// and assistant turns, tool calls with long results, a few Base64 pictures
// and usage records.
//
//   zelto-gen-claude OUT_DIR COUNT SIZE_BYTES SEED
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::ordered_json;

// Forty words, some in non-ASCII UTF-8, so the transcripts carry multibyte text; they are picked
// uniformly.
const char* kWords[] = {
    "the",    "function", "returns", "value",  "when",    "cache",  "file",   "update",
    "test",   "error",    "because", "config", "handler", "should", "build",  "module",
    "fix",    "query",    "index",   "thread", "parse",   "token",  "stream", "client",
    "server", "request",  "render",  "state",  "event",   "retry",  "path",   "folder",
    "café",   "naïve",    "größe",   "日本語", "données", "→",      "✓",      "emoji😀"};

// Every method draws from one 64-bit Mersenne Twister seeded once. The order of calls in
// write_transcript and main therefore fixes the output, and any added or removed call shifts
// everything after it.
class Gen {
 public:
  explicit Gen(unsigned seed) : rng_(seed) {}

  // Returns a uniform value in [0, n-1]. When n is 0 the upper bound wraps to the largest size_t,
  // so callers pass at least 1.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

  // Puts a separator between words, never before the first. It is a newline one time in twelve and
  // a space otherwise, and n of 0 gives an empty string.
  std::string words(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
      if (i) out += (below(12) == 0) ? "\n" : " ";
      out += kWords[below(sizeof kWords / sizeof *kWords)];
    }
    return out;
  }

  std::string hex(std::size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += d[below(16)];
    return s;
  }

  std::string uuid() {
    return hex(8) + "-" + hex(4) + "-" + hex(4) + "-" + hex(4) + "-" + hex(12);
  }

  // Produces n random characters from the Base64 alphabet with no padding, so the length matches n
  // exactly.
  std::string base64(std::size_t n) {
    static const char* d = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    s.reserve(n);
    for (std::size_t i = 0; i < n; ++i) s += d[below(64)];
    return s;
  }

  // Each line looks like "src/module_7.ts:123:  " followed by 6 to 15 words and a newline.
  std::string code_output(std::size_t lines) {
    std::string out;
    for (std::size_t i = 0; i < lines; ++i) {
      out += "src/module_" + std::to_string(below(50)) + ".ts:" + std::to_string(below(900)) +
             ":  " + words(6 + below(10)) + "\n";
    }
    return out;
  }

 private:
  std::mt19937_64 rng_;
};

// %03lld pads the milliseconds; for example, ms % 1000 of 7 prints ".007".
std::string timestamp(long long ms) {
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  char out[48];
  std::snprintf(out, sizeof out, "%s.%03lldZ", buf, ms % 1000);
  return out;
}

void write_transcript(const std::filesystem::path& file, std::size_t target, Gen& g) {
  std::ofstream out(file, std::ios::binary);
  const std::string session = g.uuid();
  const std::string cwd = "/home/dev/projects/app-" + std::to_string(g.below(1000));
  long long now = 1760000000000LL + static_cast<long long>(g.below(1000000000));
  // Holds the uuid of the last emitted line. It is empty until the first emit, so the first record
  // gets a null parentUuid.
  std::string parent;
  std::size_t written = 0;
  // Reads parent when called, so a record built right after an emit links to that emitted line.
  auto base = [&](const char* type) {
    ordered_json o;
    o["parentUuid"] = parent.empty() ? ordered_json(nullptr) : ordered_json(parent);
    o["isSidechain"] = false;
    o["userType"] = "external";
    o["cwd"] = cwd;
    o["sessionId"] = session;
    o["version"] = "1.0.98";
    o["gitBranch"] = "main";
    o["type"] = type;
    return o;
  };
  // Gives each record a fresh uuid and makes it the next parent. It moves time forward by 500 to
  // 20499 ms, so the timestamps strictly increase.
  auto emit = [&](ordered_json& o) {
    parent = g.uuid();
    o["uuid"] = parent;
    now += 500 + static_cast<long long>(g.below(20000));
    o["timestamp"] = timestamp(now);
    const std::string line = o.dump() + "\n";
    out << line;
    written += line.size();
  };
  // Half of the transcripts open with a summary line. It bypasses emit, so it has no uuid or
  // timestamp and does not join the parent chain.
  if (g.below(2) == 0) {
    ordered_json s = {{"type", "summary"}, {"summary", g.words(5)}, {"leafUuid", g.uuid()}};
    const std::string line = s.dump() + "\n";
    out << line;
    written += line.size();
  }
  std::size_t turn = 0;
  // The budget is checked per turn and per step, so a file stops once the budget is reached; one
  // very long tool result can push it far past the budget.
  while (written < target) {
    ++turn;
    ordered_json u = base("user");
    // One user turn in 25 carries a picture of 60,000 to 179,999 Base64 characters.
    if (g.below(25) == 0) {
      u["message"] = {{"role", "user"},
                      {"content",
                       ordered_json::array({{{"type", "image"},
                                             {"source",
                                              {{"type", "base64"},
                                               {"media_type", "image/png"},
                                               {"data", g.base64(60000 + g.below(120000))}}}},
                                            {{"type", "text"}, {"text", g.words(20)}}})}};
    } else {
      u["message"] = {{"role", "user"}, {"content", g.words(10 + g.below(120))}};
    }
    emit(u);
    // Makes 1 to 6 steps, and the loop also stops as soon as the budget is met, so a turn can be
    // cut short.
    const std::size_t steps = 1 + g.below(6);
    for (std::size_t s = 0; s < steps && written < target; ++s) {
      const std::string msg_id = "msg_" + g.hex(24);
      ordered_json usage = {{"input_tokens", 3 + g.below(2000)},
                            {"cache_creation_input_tokens", g.below(30000)},
                            {"cache_read_input_tokens", 10000 + g.below(150000)},
                            {"output_tokens", 1 + g.below(3000)},
                            {"service_tier", "standard"}};
      ordered_json a = base("assistant");
      a["requestId"] = "req_" + g.hex(24);
      ordered_json content = ordered_json::array();
      content.push_back({{"type", "text"}, {"text", g.words(15 + g.below(200))}});
      a["message"] = {{"id", msg_id},       {"type", "message"},    {"role", "assistant"},
                      {"model", "claude-sonnet-4-5"}, {"content", content}, {"stop_reason", nullptr},
                      {"usage", usage}};
      emit(a);
      // The tool call comes as its own line of the same message.
      static const char* tools[] = {"Bash", "Read", "Edit", "Grep", "Write", "TodoWrite"};
      // Read and Write both fall through to the last branch and get only a file_path.
      const std::string tool = tools[g.below(6)];
      ordered_json input;
      if (tool == "Bash") {
        input = {{"command", "npm test -- --grep " + g.words(2)}, {"description", g.words(4)}};
      } else if (tool == "TodoWrite") {
        input = {{"todos", ordered_json::array({{{"content", g.words(5)}, {"status", "pending"}},
                                                {{"content", g.words(4)}, {"status", "completed"}}})}};
      } else if (tool == "Grep") {
        input = {{"pattern", g.words(2)}, {"path", cwd}};
      } else if (tool == "Edit") {
        input = {{"file_path", cwd + "/src/module_" + std::to_string(g.below(50)) + ".ts"},
                 {"old_string", g.words(30)},
                 {"new_string", g.words(35)}};
      } else {
        input = {{"file_path", cwd + "/src/module_" + std::to_string(g.below(50)) + ".ts"}};
      }
      const std::string tool_id = "toolu_" + g.hex(24);
      // The tool_use line reuses the text line's msg_id and usage, so two consecutive lines
      // describe one message.
      ordered_json t = base("assistant");
      t["message"] = {{"id", msg_id},
                      {"type", "message"},
                      {"role", "assistant"},
                      {"model", "claude-sonnet-4-5"},
                      {"content", ordered_json::array({{{"type", "tool_use"},
                                                        {"id", tool_id},
                                                        {"name", tool},
                                                        {"input", input}}})},
                      {"usage", usage}};
      emit(t);
      ordered_json r = base("user");
      // Most tool results are short (a file's few lines, a command's exit);
      // a few are long outputs.
      const std::size_t lines = g.below(20) == 0 ? 300 + g.below(900) : 2 + g.below(40);
      r["message"] = {{"role", "user"},
                      {"content", ordered_json::array({{{"tool_use_id", tool_id},
                                                        {"type", "tool_result"},
                                                        {"content", g.code_output(lines)},
                                                        {"is_error", g.below(15) == 0}}})}};
      // stdout holds half as many lines, generated fresh rather than copied from the tool_result
      // content.
      r["toolUseResult"] = {{"stdout", g.code_output(lines / 2)}, {"stderr", ""}};
      emit(r);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: zelto-gen-claude OUT_DIR COUNT SIZE_BYTES SEED\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  // strtoull returns 0 for non-numeric text, so a bad count writes nothing.
  const std::size_t count = std::strtoull(argv[2], nullptr, 10);
  const std::size_t size = std::strtoull(argv[3], nullptr, 10);
  // The seed is cut to unsigned before seeding.
  Gen g(static_cast<unsigned>(std::strtoul(argv[4], nullptr, 10)));
  std::filesystem::create_directories(dir);
  for (std::size_t i = 0; i < count; ++i) {
    // Sizes vary around the target so the corpus is not uniform.
    const std::size_t target = size / 2 + g.below(size + 1);
    // The file-name uuid is drawn from the same generator just before the transcript's own draws.
    write_transcript(dir / (g.uuid() + ".jsonl"), target, g);
  }
  return 0;
}
