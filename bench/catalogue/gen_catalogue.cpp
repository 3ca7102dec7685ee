// Generates Codex rollouts and Antigravity sessions for the catalogue
// benchmark, deterministically from a seed.
//   zelto-gen-catalogue codex OUT_DIR COUNT SEED        rollouts in OUT_DIR/YYYY/MM/DD/
//   zelto-gen-catalogue antigravity OUT_DIR COUNT SEED  session folders in OUT_DIR/<id>/
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "gen_words.hpp"

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;

namespace {

using gen::pick;
using gen::rng;
using gen::words;

// Builds a UUID-shaped id from five random hex groups of 8, 4, 4, 4 and 12 digits. Each group is
// drawn from the shared seeded generator, so one seed always yields the same ids. The 36
// characters plus the terminator fit in the 40-byte buffer.
std::string uuid() {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%08llx-%04llx-%04llx-%04llx-%012llx",
                static_cast<unsigned long long>(pick(0, 0xffffffffULL)),
                static_cast<unsigned long long>(pick(0, 0xffff)), static_cast<unsigned long long>(pick(0, 0xffff)),
                static_cast<unsigned long long>(pick(0, 0xffff)),
                static_cast<unsigned long long>(pick(0, 0xffffffffffffULL)));
  return buf;
}

// Formats whole seconds as a UTC ISO-8601 stamp with a random millisecond part of 100 + pick(0,
// 899), which is always three digits from 100 to 999. Each call uses up one random draw, so adding
// or removing a stamp call shifts everything generated after it for a given seed.
std::string stamp(std::int64_t secs) {
  const std::time_t t = secs;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  return std::string(buf) + "." + std::to_string(100 + pick(0, 899)) + "Z";
}

// Writes one rollout file per iteration. Each file starts 600 to 40000 seconds after the previous
// one, so the files come out in ascending time order and fill the year/month/day folders in
// sequence.
void codex(const fs::path& out, int count) {
  std::int64_t t = 1759000000;
  for (int i = 0; i < count; ++i) {
    t += static_cast<std::int64_t>(pick(600, 40000));
    const std::time_t tt = t;
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char dir[32], name[64];
    std::strftime(dir, sizeof dir, "%Y/%m/%d", &tm);
    // Colons are left out of the time in the file name; the fields are joined with hyphens, and a
    // fresh id is appended so two files in the same second still get different names.
    std::strftime(name, sizeof name, "rollout-%Y-%m-%dT%H-%M-%S-", &tm);
    const fs::path file = out / dir / (std::string(name) + uuid() + ".jsonl");
    // Several rollouts can share one day folder; create_directories does not fail when the folder
    // already exists.
    fs::create_directories(file.parent_path());
    std::ofstream f(file, std::ios::binary);
    // Size budget for this file, from 200,000 to 2,000,000 bytes. It is checked only between
    // turns, so a file overshoots the budget by at most its last turn.
    const std::uint64_t target = pick(200000, 2000000);
    std::uint64_t written = 0;
    std::int64_t now = t;
    // Wraps a payload with the current stamp and a type, writes it as one JSON line and adds its
    // byte count, newline included, to written. It captures now by reference, so each line carries
    // the turn's latest time.
    const auto emit = [&](const std::string& type, json payload) {
      json line = json::object();
      line["timestamp"] = stamp(now);
      line["type"] = type;
      line["payload"] = std::move(payload);
      const std::string text = line.dump() + "\n";
      f << text;
      written += text.size();
    };
    const std::string cwd = "/home/dev/projects/svc-" + std::to_string(pick(1, 400));
    // These three header records are written once, before any turn.
    emit("session_meta", {{"id", uuid()}, {"timestamp", stamp(now)}, {"cwd", cwd}, {"originator", "codex_cli_rs"},
                          {"cli_version", "0.42.0"}, {"git", {{"commit_hash", uuid()}, {"branch", "main"}}}});
    emit("turn_context", {{"cwd", cwd}, {"approval_policy", "on-request"}, {"model", "gpt-5-codex"}});
    emit("response_item", {{"type", "message"}, {"role", "user"},
                           {"content", json::array({{{"type", "input_text"}, {"text", "<environment_context>\n  <cwd>" + cwd + "</cwd>\n</environment_context>"}}})}});
    std::uint64_t tokens = 0;
    // One iteration is one turn, and every turn ends with a token_count event, so each file ends
    // on one too.
    while (written < target) {
      now += static_cast<std::int64_t>(pick(2, 90));
      emit("response_item", {{"type", "message"}, {"role", "user"},
                             {"content", json::array({{{"type", "input_text"}, {"text", words(pick(5, 60))}}})}});
      // Runs 1 to 6 tool steps per turn, each made of a reasoning summary, a call and its output.
      for (std::uint64_t k = pick(1, 6); k > 0; --k) {
        emit("response_item", {{"type", "reasoning"}, {"summary", json::array({{{"type", "summary_text"}, {"text", words(pick(10, 40))}}})}});
        // A tenth of the calls are apply_patch. Of the other nine tenths, one in fifteen is
        // update_plan, which is 3/50 of all calls, and the rest are rg searches.
        if (pick(0, 9) == 0) {
          // pick(0, 15) only reaches the first sixteen words, which are all ASCII, so file names
          // and search terms never hold multibyte text.
          json args = {{"command", json::array({"apply_patch", "*** Begin Patch\n*** Update File: src/" + std::string(gen::kWords[pick(0, 15)]) + ".rs\n@@\n-" + words(8) + "\n+" + words(8) + "\n*** End Patch\n"})}};
          emit("response_item", {{"type", "function_call"}, {"name", "shell"}, {"arguments", args.dump()}, {"call_id", uuid()}});
        } else if (pick(0, 14) == 0) {
          json args = {{"plan", json::array({{{"step", words(4)}, {"status", "completed"}}, {{"step", words(5)}, {"status", "in_progress"}}})}};
          emit("response_item", {{"type", "function_call"}, {"name", "update_plan"}, {"arguments", args.dump()}, {"call_id", uuid()}});
        } else {
          json args = {{"command", json::array({"bash", "-lc", "rg -n " + std::string(gen::kWords[pick(0, 15)]) + " src"})}, {"workdir", cwd}};
          emit("response_item", {{"type", "function_call"}, {"name", "shell"}, {"arguments", args.dump()}, {"call_id", uuid()}});
        }
        // exit_code is 1 with a chance of one in nine and 0 otherwise.
        json result = {{"output", words(pick(20, 2500))}, {"metadata", {{"exit_code", pick(0, 8) == 0 ? 1 : 0}, {"duration_seconds", 0.4}}}};
        emit("response_item", {{"type", "function_call_output"}, {"call_id", uuid()}, {"output", result.dump()}});
      }
      emit("response_item", {{"type", "message"}, {"role", "assistant"},
                             {"content", json::array({{{"type", "output_text"}, {"text", words(pick(20, 300))}}})}});
      // total_tokens is a running sum that grows by 1000 to 9000 per turn, while the
      // last_token_usage figures are drawn on their own.
      tokens += pick(1000, 9000);
      emit("event_msg", {{"type", "token_count"},
                         {"info", {{"total_token_usage", {{"total_tokens", tokens}}},
                                   {"last_token_usage", {{"input_tokens", pick(5000, 90000)}, {"output_tokens", pick(100, 4000)}, {"total_tokens", pick(5000, 94000)}}},
                                   {"model_context_window", 272000}}},
                         {"rate_limits", {{"primary", {{"used_percent", static_cast<double>(pick(0, 1000)) / 10.0}, {"window_minutes", 300}, {"resets_at", now + 3600}}},
                                          {"secondary", {{"used_percent", static_cast<double>(pick(0, 1000)) / 10.0}, {"window_minutes", 10080}, {"resets_at", now + 86400}}}}}});
    }
  }
}

// Makes one folder per session, named by a random id. Each folder holds a transcript under
// .system_generated/logs and three markdown files, which are written after the transcript.
void antigravity(const fs::path& out, int count) {
  std::int64_t t = 1759500000;
  for (int i = 0; i < count; ++i) {
    t += static_cast<std::int64_t>(pick(600, 40000));
    const fs::path folder = out / uuid();
    fs::create_directories(folder / ".system_generated" / "logs");
    std::ofstream f(folder / ".system_generated" / "logs" / "transcript.jsonl", std::ios::binary);
    // Transcript byte budget, from 100,000 to 600,000 bytes, checked only between turns.
    const std::uint64_t target = pick(100000, 600000);
    std::uint64_t written = 0;
    std::int64_t now = t;
    // Stamps each step with created_at, writes it as one JSON line and counts its bytes.
    const auto emit = [&](json step) {
      step["created_at"] = stamp(now);
      const std::string text = step.dump() + "\n";
      f << text;
      written += text.size();
    };
    const std::string cwd = "/home/dev/projects/web-" + std::to_string(pick(1, 400));
    while (written < target) {
      now += static_cast<std::int64_t>(pick(5, 120));
      // The time in the content and the created_at stamp come from two separate stamp calls, so
      // their millisecond parts can differ.
      emit({{"type", "USER_INPUT"}, {"content", "<USER_REQUEST>\n" + words(pick(5, 50)) + "\n</USER_REQUEST>\n<ADDITIONAL_METADATA>\nThe current local time is " + stamp(now) + "\n</ADDITIONAL_METADATA>"}});
      for (std::uint64_t k = pick(1, 6); k > 0; --k) {
        json call = {{"name", "run_command"}, {"args", {{"Cwd", cwd}, {"CommandLine", "npm test -- " + std::string(gen::kWords[pick(0, 15)])}, {"toolSummary", words(4)}}}};
        // One call in three is replaced with a view_file call.
        if (pick(0, 2) == 0) call = {{"name", "view_file"}, {"args", {{"AbsolutePath", cwd + "/src/" + gen::kWords[pick(0, 15)] + ".ts"}}}};
        emit({{"type", "PLANNER_RESPONSE"}, {"content", words(pick(5, 80))}, {"tool_calls", json::array({call})}});
        // The step type is drawn apart from the call just emitted, and one step in ten carries the
        // error status.
        emit({{"type", pick(0, 1) ? "RUN_COMMAND" : "VIEW_FILE"}, {"status", pick(0, 9) == 0 ? "CORTEX_STEP_STATUS_ERROR" : "CORTEX_STEP_STATUS_DONE"},
              {"content", words(pick(20, 1500))}});
      }
      emit({{"type", "NOTIFY_USER"}, {"source", "MODEL"}, {"content", words(pick(10, 120))}});
    }
    // Each temporary stream writes its text and closes at the end of its statement.
    std::ofstream(folder / "task.md") << "# " << words(6) << "\n\n- [x] " << words(5) << "\n- [ ] " << words(7) << "\n";
    std::ofstream(folder / "implementation_plan.md") << "# Plan\n\n" << words(400) << "\n";
    std::ofstream(folder / "walkthrough.md") << "# Walkthrough\n\n" << words(300) << "\n";
  }
}

}  // namespace

// Arguments are the kind, the output folder, the count and the seed. Non-numeric numbers make
// stoull or stoi throw, and nothing here catches that.
int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: zelto-gen-catalogue codex|antigravity OUT_DIR COUNT SEED\n";
    return 2;
  }
  const std::string kind = argv[1];
  // Seeding the shared generator once before any draw makes the whole corpus depend only on the
  // seed and the count.
  rng.seed(std::stoull(argv[4]));
  const int count = std::stoi(argv[3]);
  if (kind == "codex") {
    codex(argv[2], count);
  } else if (kind == "antigravity") {
    antigravity(argv[2], count);
  } else {
    std::cerr << "unknown kind " << kind << "\n";
    return 2;
  }
  return 0;
}
