/*
 * Tests for the command dispatcher: the table of command names and where each runs, how arguments
 * are read and how their errors are worded, how thrown exceptions and missing bodies become
 * failure sentences, and how answers become the envelope given to the page. Each test builds a
 * Dispatcher over an executor: InlineExecutor answers worker commands within the call,
 * QueueExecutor holds their tasks until the test runs them, and ThreadPoolExecutor runs them on
 * threads. Calls report through an Answers recorder that parses and keeps each reply. Tests that
 * touch stores or paths add the portable commands with TestServices inside a TempHome.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "lib/commands.hpp"
#include "support/test_services.hpp"
#include "store/paths.hpp"
#include "support/temp_home.hpp"

namespace zelto {
namespace {

using testing::TempHome;

// Records every answer a call gets.
struct Answers {
  // Replies in arrival order; tests read its size to learn how many times a call answered.
  std::vector<Reply> replies;
  ReplyFn fn() {
    // The callback captures this, so the Answers must outlive every call that may still answer;
    // parsed_reply turns each Answer into a Reply that compares with a Json or a fail(...).
    return [this](Answer r) { replies.push_back(parsed_reply(r)); };
  }
};

TEST(CommandTable, FortyEightNamesSixteenOnWorkers) {
  std::set<std::string_view> names;
  int workers = 0;
  InlineExecutor ex;
  Dispatcher d(ex);
  // With InlineExecutor even worker commands answer before dispatch returns, so exactly one reply
  // is expected per name here.
  for (const auto& c : command_table()) {
    names.insert(c.name);
    if (c.runs == Runs::Worker) ++workers;
    // Every name of the table is taken by the dispatcher, with or without a
    // body in this build.
    Answers a;
    EXPECT_TRUE(d.dispatch(c.name, Json::object(), a.fn())) << c.name;
    ASSERT_EQ(a.replies.size(), 1u) << c.name;
  }
  // A set drops repeats, so a name listed twice in the table would leave fewer than 48.
  EXPECT_EQ(names.size(), 48u);
  EXPECT_EQ(workers, 16);
  EXPECT_EQ(command_runs("sessions_search"), Runs::Worker);
  EXPECT_EQ(command_runs("store_load"), Runs::Main);
  // Name lookup is case-sensitive: a capital S is not store_load.
  EXPECT_EQ(command_runs("Store_load"), std::nullopt);
}

TEST(Dispatch, UnknownNamesAreDeclinedAndCallFailsThem) {
  InlineExecutor ex;
  Dispatcher d(ex);
  Answers a;
  // dispatch declines an unknown name with false and never calls the callback, while call still
  // answers once with a not-found sentence.
  EXPECT_FALSE(d.dispatch("Store_load", Json::object(), a.fn()));
  EXPECT_TRUE(a.replies.empty());
  d.call("Store_load", Json::object(), a.fn());
  ASSERT_EQ(a.replies.size(), 1u);
  EXPECT_EQ(a.replies[0].error(), "Command Store_load not found");
  EXPECT_THROW(d.set_body("no_such_command", [](const Args&) -> Reply { return Json(); }),
               std::logic_error);
}

TEST(Dispatch, ArgumentErrorsInTableOrder) {
  TempHome home;
  InlineExecutor ex;
  Dispatcher d(ex);
  testing::TestServices services;
  add_portable_commands(d, services.services);
  struct Case {
    const char* name;
    const char* args;
    const char* error;
  };
  // Keys are checked in table order: the store_save case with text 5 and no name reports the
  // missing name, not the bad text. The last case passes argument reading and fails in the body,
  // since store names are case-sensitive too.
  const Case cases[] = {
      {"store_load", "{}",
       "invalid args `name` for command `store_load`: command store_load missing required key name"},
      {"store_load", R"({"name":null})",
       "invalid args `name` for command `store_load`: invalid type: null, expected a string"},
      {"store_save", R"({"text":5})",
       "invalid args `name` for command `store_save`: command store_save missing required key name"},
      {"store_save", R"({"name":"settings","text":5})",
       "invalid args `text` for command `store_save`: invalid type: integer `5`, expected a string"},
      {"path_exists", R"({"path":["a"]})",
       "invalid args `path` for command `path_exists`: invalid type: sequence, expected a string"},
      {"store_load", R"({"name":"Settings"})", "Unknown store \"Settings\"."},
  };
  for (const auto& c : cases) {
    Answers a;
    d.call(c.name, *parse_json(c.args), a.fn());
    ASSERT_EQ(a.replies.size(), 1u) << c.name;
    ASSERT_FALSE(a.replies[0]) << c.name << c.args;
    EXPECT_EQ(a.replies[0].error(), c.error);
  }
  // A failed save changed nothing.
  EXPECT_FALSE(fs::exists(data_dir() / "settings.json"));
}

TEST(Dispatch, ArgsReadersTypes) {
  // big is 2^64-1, beyond i64, and f is a float, so integer refuses both; a null reads as absent
  // for the opt_ readers, but a string still throws for opt_integer.
  const Args a("cmd", *parse_json(
                          R"({"t":"x","b":true,"i":-4,"big":18446744073709551615,"f":1.5,"l":["a","b"],"bad":["a",1],"n":null,"o":{}})"));
  EXPECT_EQ(a.opt_text("n"), std::nullopt);
  EXPECT_EQ(a.opt_text("missing"), std::nullopt);
  EXPECT_EQ(a.opt_bool("b"), true);
  EXPECT_EQ(a.integer("i"), -4);
  EXPECT_EQ(a.opt_integer("n"), std::nullopt);
  EXPECT_EQ(a.texts("l"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(a.object("o").is_object());
  EXPECT_THROW(a.integer("big"), ArgError);
  EXPECT_THROW(a.integer("f"), ArgError);
  EXPECT_THROW(a.opt_integer("t"), ArgError);
  EXPECT_THROW(a.texts("bad"), ArgError);
  EXPECT_THROW(a.boolean("t"), ArgError);
  EXPECT_THROW(a.list("o"), ArgError);
  // Repeats the 1.5 case to check the exact sentence, which names the key, the command, the type
  // and the value as written.
  try {
    a.integer("f");
  } catch (const ArgError& e) {
    EXPECT_STREQ(e.what(),
                 "invalid args `f` for command `cmd`: invalid type: floating point `1.5`, expected i64");
  }
}

TEST(Dispatch, StructureFieldsAndWholeNumbers) {
  // u32 takes 0 through 4294967295: -1 and 4294967296 fail as invalid values, while 1.0 fails as
  // an invalid type even though it is whole.
  const Args a("cmd", *parse_json(R"({"w":4294967295,"neg":-1,"big":4294967296,"f":1.0,"o":{"n":"x","k":3}})"));
  EXPECT_EQ(a.u32("w"), 4294967295u);
  // Returns what() of the ArgError, or "no error" so a read that wrongly succeeds shows up as a
  // mismatch.
  const auto error = [](auto&& read) -> std::string {
    try {
      read();
    } catch (const ArgError& e) {
      return e.what();
    }
    return "no error";
  };
  EXPECT_EQ(error([&] { a.u32("neg"); }),
            "invalid args `neg` for command `cmd`: invalid value: integer `-1`, expected u32");
  EXPECT_EQ(error([&] { a.u32("big"); }),
            "invalid args `big` for command `cmd`: invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(error([&] { a.u32("f"); }),
            "invalid args `f` for command `cmd`: invalid type: floating point `1.0`, expected u32");
  EXPECT_EQ(error([&] { a.u32("none"); }),
            "invalid args `none` for command `cmd`: command cmd missing required key none");
  const Json& o = a.object("o");
  // field_text names the outer key `o` in its errors, not the field, and words an absent field as
  // "missing field `z`".
  EXPECT_EQ(a.field_text("o", member(o, "n"), "n"), "x");
  EXPECT_EQ(error([&] { a.field_text("o", member(o, "k"), "k"); }),
            "invalid args `o` for command `cmd`: invalid type: integer `3`, expected a string");
  EXPECT_EQ(error([&] { a.field_text("o", member(o, "z"), "z"); }),
            "invalid args `o` for command `cmd`: missing field `z`");
}

TEST(Dispatch, ExceptionsBecomeSentencesAndMissingBodiesSaySo) {
  InlineExecutor ex;
  Dispatcher d(ex);
  // A std::exception from a body becomes "Something went wrong in Zelto: " followed by what(); a
  // table name with no body gets the not-available sentence.
  d.set_body("quit_app", [](const Args&) -> Reply { throw std::runtime_error("boom"); });
  Answers a;
  d.call("quit_app", Json::object(), a.fn());
  d.call("panel_show", Json::object(), a.fn());
  ASSERT_EQ(a.replies.size(), 2u);
  EXPECT_EQ(a.replies[0].error(), "Something went wrong in Zelto: boom");
  EXPECT_EQ(a.replies[1].error(), "The command panel_show is not available in this build of Zelto.");
}

// Plain and replying bodies, main and worker commands: what a body throws
// before it replies is the call's one failure sentence.
TEST(Dispatch, WhatABodyThrowsIsItsOneFailureSentence) {
  struct Case {
    std::string label;
    std::function<void()> fault;
    std::string sentence;
  };
  // A runtime_error gets the prefix, an ArgError passes its own message through unchanged, and a
  // thrown non-exception value gets the sentence with no detail.
  const std::vector<Case> cases = {
      {"exception", [] { throw std::runtime_error("boom"); }, "Something went wrong in Zelto: boom"},
      {"argument", [] { throw ArgError("invalid args `x` for command `y`: no"); },
       "invalid args `x` for command `y`: no"},
      {"anything else", [] { throw 7; }, "Something went wrong in Zelto."},
  };
  for (const auto& c : cases) {
    // store_load runs on the main thread and sessions_list on a worker, so both paths are covered.
    for (const std::string_view name : {"store_load", "sessions_list"}) {
      for (const bool replying : {false, true}) {
        SCOPED_TRACE(c.label + " " + std::string(name) + (replying ? " replying" : " plain"));
        InlineExecutor ex;
        Dispatcher d(ex);
        if (replying) {
          // The replying body throws without ever calling its ReplyFn; the dispatcher must still
          // answer exactly once.
          d.set_async_body(name, [&](const Args&, ReplyFn) { c.fault(); });
        } else {
          d.set_body(name, [&](const Args&) -> Reply {
            c.fault();
            return Json(nullptr);
          });
        }
        Answers a;
        d.call(name, Json::object(), a.fn());
        ASSERT_EQ(a.replies.size(), 1u);
        // Comparing with fail(sentence) checks both that the reply is a failure and its text.
        EXPECT_EQ(a.replies[0], fail(c.sentence));
      }
    }
  }
}

// An executor that queues worker tasks until the test runs them.
struct QueueExecutor : Executor {
  std::vector<std::function<void()>> tasks;
  // Tasks are kept in call order and run only when the test calls them.
  void run_worker(std::function<void()> task) override { tasks.push_back(std::move(task)); }
};

TEST(Dispatch, WorkerCommandsLeaveTheHandlerAndAnswerOnce) {
  QueueExecutor ex;
  Dispatcher d(ex);
  std::atomic<int> ran{0};
  d.set_body("sessions_search", [&](const Args& a) -> Reply {
    ++ran;
    return Json(a.text("query"));
  });
  d.set_body("store_load", [](const Args&) -> Reply { return Json("main"); });
  Answers a;
  d.call("sessions_search", *parse_json(R"({"query":"one"})"), a.fn());
  d.call("sessions_search", *parse_json(R"({"query":"two"})"), a.fn());
  // store_load runs on the main thread, so its reply arrives before any queued task runs.
  d.call("store_load", Json::object(), a.fn());
  // The main command answered at once; the worker calls wait for a worker.
  ASSERT_EQ(a.replies.size(), 1u);
  EXPECT_EQ(*a.replies[0], "main");
  ASSERT_EQ(ex.tasks.size(), 2u);
  // Running the tasks in reverse order shows each task carries its own call's arguments: the
  // second call answers "two" first.
  ex.tasks[1]();
  ex.tasks[0]();
  ASSERT_EQ(a.replies.size(), 3u);
  EXPECT_EQ(*a.replies[1], "two");
  EXPECT_EQ(*a.replies[2], "one");
  EXPECT_EQ(ran, 2);
}

TEST(Dispatch, RoutedWorkerCommandsUseTheirOwnExecutor) {
  QueueExecutor workers, network;
  Dispatcher d(workers);
  d.set_body("ai_complete", [](const Args&) -> Reply { return Json("ai"); });
  d.set_body("sessions_list", [](const Args&) -> Reply { return Json("list"); });
  // Only ai_complete moves to the network executor; routing a main-thread command throws
  // logic_error.
  d.route_worker("ai_complete", network);
  EXPECT_THROW(d.route_worker("store_load", network), std::logic_error);
  Answers a;
  d.call("ai_complete", Json::object(), a.fn());
  d.call("sessions_list", Json::object(), a.fn());
  EXPECT_EQ(network.tasks.size(), 1u);
  // The sessions_list task stays on workers and is never run, so only the ai reply arrives.
  EXPECT_EQ(workers.tasks.size(), 1u);
  network.tasks[0]();
  ASSERT_EQ(a.replies.size(), 1u);
  EXPECT_EQ(*a.replies[0], "ai");
}

TEST(Dispatch, ThreadPoolRunsWorkerCommandsConcurrently) {
  ThreadPoolExecutor pool(2);
  Dispatcher d(pool);
  std::mutex mu;
  std::condition_variable cv;
  int inside = 0;
  bool both_inside = false;
  // Each call waits until the other is running too: only concurrent runs finish.
  d.set_body("usage_limits", [&](const Args&) -> Reply {
    std::unique_lock<std::mutex> lock(mu);
    ++inside;
    if (inside == 2) both_inside = true;
    cv.notify_all();
    // Each body waits until both are inside; if the pool ran one task at a time, the first would
    // wait forever and the test would hang.
    cv.wait(lock, [&] { return both_inside; });
    return Json(true);
  });
  int answered = 0;
  for (int i = 0; i < 2; ++i) {
    // The answer callback locks the same mutex; it runs once the body has returned and released
    // it.
    d.call("usage_limits", Json::object(), [&](Answer r) {
      std::lock_guard<std::mutex> lock(mu);
      EXPECT_TRUE(r);
      ++answered;
      cv.notify_all();
    });
  }
  std::unique_lock<std::mutex> lock(mu);
  // Waiting for both answers keeps the locals the callbacks use alive until both have run.
  cv.wait(lock, [&] { return answered == 2; });
}

// The envelope the page is given: a written value goes in as it is, and
// every answer reads exactly as writing the same envelope object whole.
TEST(Answers, EnvelopeIsTheWholeWritingOfTheSameObject) {
  // The title holds an escaped é and quotes, so any re-escaping of the written text would change
  // the envelope.
  const Json detail = Json::parse(R"({"summary":{"title":"caf\u00e9 \"q\""},"events":[{"kind":"user"}],"images":[]})");
  const auto written = std::make_shared<const std::string>(detail.dump());
  // The reference writing: no indent, non-ASCII kept as is, invalid UTF-8 replaced; every envelope
  // must equal this.
  const auto whole = [](const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); };
  struct Case {
    Answer answer;
    Json envelope;
  };
  // ReplyValue holds text already written; its envelope must read as if detail were written as
  // part of the whole object.
  const std::vector<Case> cases = {
      {Answer(Json{{"a", 1}}), Json{{"ok", true}, {"value", {{"a", 1}}}}},
      {Answer(Json(nullptr)), Json{{"ok", true}, {"value", nullptr}}},
      // Invalid UTF-8 in a JSON value is replaced, as the whole writing does.
      {Answer(Json(std::string("bad \xff byte"))), Json{{"ok", true}, {"value", "bad \xff byte"}}},
      {Answer(ReplyValue(written)), Json{{"ok", true}, {"value", detail}}},
      {Answer(fail("Could not read the session.")), Json{{"ok", false}, {"error", "Could not read the session."}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(answer_envelope(c.answer), whole(c.envelope));
    if (c.answer) {
      // The bare value text and json() must agree with the same reference.
      EXPECT_EQ(answer_text(*c.answer), whole(c.envelope["value"]));
      EXPECT_EQ(c.answer->json(), c.envelope["value"]);
    }
  }
  // A serialised answer is parsed back only when asked for by name: a
  // session's detail is never read back on the way.
  static_assert(!std::is_convertible_v<ReplyValue, Json>);
  // An Answer cannot become a Reply by conversion; parsed_reply is the only route, and it parses a
  // written value back.
  static_assert(!std::is_convertible_v<Answer, Reply>);
  const Reply seen = parsed_reply(Answer(ReplyValue(written)));
  ASSERT_TRUE(seen);
  EXPECT_EQ(*seen, detail);
  // A failure passes through parsed_reply unchanged.
  EXPECT_EQ(parsed_reply(fail("no")), fail("no"));
}

TEST(StoreCommands, DataPathsAndPathExists) {
  TempHome home;
  InlineExecutor ex;
  Dispatcher d(ex);
  testing::TestServices services;
  add_portable_commands(d, services.services);
  Answers a;
  d.call("data_paths", Json::object(), a.fn());
  ASSERT_TRUE(a.replies[0]);
  // Compared via dump so both the paths and their key order must match exactly; shots lies inside
  // the data folder.
  EXPECT_EQ(a.replies[0]->dump(),
            Json({{"data", (home.root() / ".local/share/com.zelto.app").string()},
                  {"home", home.root().string()},
                  {"shots", (home.root() / ".local/share/com.zelto.app/shots").string()}})
                .dump());
  // An empty path is reported as absent rather than failing.
  for (const auto& [path, want] : std::vector<std::pair<std::string, bool>>{
           {"", false}, {home.root().string(), true}, {(home.root() / "nope").string(), false}}) {
    Answers b;
    d.call("path_exists", Json({{"path", path}}), b.fn());
    EXPECT_EQ(*b.replies[0], want) << path;
  }
}

TEST(Dispatch, PathsWithANulByteAreRefused) {
  TempHome home;
  InlineExecutor ex;
  Dispatcher d(ex);
  testing::TestServices services;
  add_portable_commands(d, services.services);
  // The system would see only the part before the NUL: "/etc" exists.
  const std::string nul_path = std::string("/etc") + '\0' + "/x";
  const std::string home_nul = home.root().string() + '\0' + "/x";
  struct Case {
    const char* name;
    Json args;
    const char* key;
  };
  // handoff_write checks every path argument and each element of shots; the plain first shot does
  // not stop the check of the second.
  const Case cases[] = {
      {"path_exists", {{"path", nul_path}}, "path"},
      {"read_chat_file", {{"path", nul_path}}, "path"},
      {"project_snapshot", {{"path", home_nul}}, "path"},
      {"handoff_write", {{"folder", home_nul}, {"dir", ".zelto"}, {"files", Json::array()}, {"shots", Json::array()}}, "folder"},
      {"handoff_write", {{"folder", home.root().string()}, {"dir", std::string(".zelto") + '\0'}, {"files", Json::array()}, {"shots", Json::array()}}, "dir"},
      {"handoff_write", {{"folder", home.root().string()}, {"dir", ".zelto"}, {"files", Json::array()}, {"shots", Json::array({"/tmp/a.png", nul_path})}}, "shots"},
  };
  for (const auto& c : cases) {
    Answers a;
    d.call(c.name, c.args, a.fn());
    ASSERT_EQ(a.replies.size(), 1u) << c.name;
    ASSERT_FALSE(a.replies[0]) << c.name;
    EXPECT_EQ(a.replies[0].error(), "invalid args `" + std::string(c.key) + "` for command `" + c.name +
                                        "`: a path cannot hold a NUL byte");
  }
  EXPECT_FALSE(fs::exists(home.root() / ".zelto"));  // nothing was written
}

TEST(Dispatch, ErrorSentencesEchoArgumentsCut) {
  TempHome home;
  InlineExecutor ex;
  Dispatcher d(ex);
  testing::TestServices services;
  add_portable_commands(d, services.services);
  // 4 << 20 is 4194304 characters.
  const std::string huge(4u << 20, 'v');  // 4 MB
  const std::vector<std::pair<std::string, Json>> calls = {
      {"store_load", {{"name", huge}}},
      {"store_save", {{"name", huge}, {"text", "x"}}},
      {"secret_has", {{"name", huge}}},
      {"ai_models", {{"provider", huge}}},
      // The type error describes the value it got.
      {"handoff_write", {{"folder", "/nonexistent"}, {"dir", "d"}, {"files", huge}, {"shots", Json::array()}}},
  };
  for (const auto& [name, args] : calls) {
    Answers a;
    d.call(name, args, a.fn());
    ASSERT_EQ(a.replies.size(), 1u) << name;
    ASSERT_FALSE(a.replies[0]) << name;
    // Every error stays under 400 characters, so the echoed argument is cut rather than copied
    // whole.
    EXPECT_LT(a.replies[0].error().size(), 400u) << name;
  }
  Answers a;
  // A 4 MB command name is also cut in the not-found sentence.
  d.call(huge, Json::object(), a.fn());
  EXPECT_LT(a.replies[0].error().size(), 400u);
}

}  // namespace
}  // namespace zelto
