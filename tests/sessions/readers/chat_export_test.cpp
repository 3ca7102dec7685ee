/*
 * Tests the chat-export reader, which turns another chat app's exported file into session events.
 * Inputs cover mapping trees, message lists, lists of chats, JSON lines, labelled markdown and
 * plain text. The file also tests the helpers the reader uses: `text_of` for message text,
 * `role_of` for the speaker's kind, and `custom_sources` for the user's configured folders. Most
 * tests are tables of text and expected events compared as JSON. The fixture-based tests write
 * files and settings under a temporary home, then list them through the catalogue.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "sessions/home_fixture.hpp"
#include "sessions/readers/chat_export.hpp"
#include "sessions/readers/json_document.hpp"
#include "sessions/readers/readers.hpp"
#include "store/settings.hpp"

namespace zelto {
namespace {

using testing::TempHome;

// The text of a file of the reader fixtures' chat-export folder.
std::string chat_export_fixture(const std::string& name) {
  // The file is opened in binary so its bytes stay as written. A missing file yields an empty
  // string, which the callers guard against with `ASSERT_FALSE`.
  std::ifstream in(std::string(ZELTO_READER_FIXTURES) + "/chat-export/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Json read_events(const std::string& name, const std::string& text) {
  // No custom sources are passed, so only the events are compared. The case name becomes the file
  // name the reader sees.
  return events_json(read_chat_export(text, "/chats/" + name, {}).events);
}

TEST(ChatExport, ReadsTheCommonShapes) {
  struct Case {
    std::string name;
    std::string text;
    std::string events;
  };
  // Tracing export.json: the walk starts at "f", the node listed last, and goes f→b→a→d. Node c
  // has no message and is passed. Its parent b was already seen, so the walk stops there.
  // Reversed, this gives loop, first, second, last, and "side" under e is off the path.
  const Case cases[] = {
      // A mapping export without a current node ends at the node listed
      // last, and walks up its parents (a loop or a missing parent ends the
      // walk; a node without a message is passed).
      {"export.json",
       R"({"mapping":{
          "b":{"parent":"a","message":{"author":{"role":"assistant"},"content":{"parts":["second"]},"create_time":2}},
          "e":{"parent":"b","message":{"author":{"role":"user"},"content":{"parts":["side"]},"create_time":9}},
          "a":{"parent":"d","message":{"author":{"role":"user"},"content":{"parts":["first"]}}},
          "d":{"parent":"c","message":{"author":{"role":"user"},"content":{"parts":["loop"]},"create_time":-0.0}},
          "c":{"parent":"b","message":null},
          "f":{"parent":"b","message":{"author":{"role":"user"},"content":{"parts":["last"]},"create_time":1}}}})",
       R"([{"kind":"user","text":"loop"},{"kind":"user","text":"first"},{"kind":"assistant","text":"second"},
           {"kind":"user","text":"last"}])"},
      // The current node is where the walk starts.
      {"current.json",
       R"({"current_node":"e","mapping":{
          "a":{"message":{"author":{"role":"user"},"content":{"parts":["first"]}}},
          "e":{"parent":"a","message":{"author":{"role":"assistant"},"content":{"parts":["kept"]}}},
          "x":{"parent":"a","message":{"author":{"role":"assistant"},"content":{"parts":["dropped"]}}}}})",
       R"([{"kind":"user","text":"first"},{"kind":"assistant","text":"kept"}])"},
      {"array.json", R"([{"role":"Human","text":"hey"},{"role":"Assistant","text":"yo"},{"role":"Narrator","text":"no"}])",
       R"([{"kind":"user","text":"hey"},{"kind":"assistant","text":"yo"}])"},
      {"roles.json",
       R"([{"author":{"role":"tool"},"content":"out"},{"role":"system","content":"s"},
           {"role":"chatgpt-4","content":"gpt answer"},{"sender":"bot","message":{"role":"user","content":"inner"}},
           {"message":{"author":{"role":"Observation"},"parts":["seen"]}}])",
       R"([{"kind":"result","text":"out"},{"kind":"assistant","text":"gpt answer"},{"kind":"assistant","text":"inner"},
           {"kind":"result","text":"seen"}])"},
      {"pieces.json", R"([{"role":"user","content":["", "a", {"text":"b"}, {"text":"  "}, 5]}])",
       R"([{"kind":"user","text":"a\nb"}])"},
      // The first text key with a non-blank text wins.
      {"keys.json", R"({"messages":"x","history":[{"role":"user","content":"  ","text":"h"}]})",
       R"([{"kind":"user","text":"h"}])"},
      {"lines.jsonl", "{\"role\":\"user\",\"content\":\"q\"}\r\n\nbroken\n{\"role\":\"bot\",\"content\":\"a\"}",
       R"([{"kind":"user","text":"q"},{"kind":"assistant","text":"a"}])"},
      {"broken.jsonl", "{bad\n{also bad\nUser: hi there\n", R"([{"kind":"user","text":"hi there"}])"},
      {"conv.md", "intro\n**User**: hello\nmore text\n## Assistant said: answer\n",
       R"([{"kind":"user","text":"hello\nmore text"},{"kind":"assistant","text":"answer"}])"},
      {"alone.md", "User\nline one\nline two\nAI:\nreply\n",
       R"([{"kind":"user","text":"line one\nline two"},{"kind":"assistant","text":"reply"}])"},
      {"notes.txt", "  just some text\nno labels  \n", R"([{"kind":"user","text":"just some text\nno labels"}])"},
      {"wide.txt", "User\xEF\xBC\x9A\xE4\xBD\xA0\xE5\xA5\xBD\nModel : fine", R"([{"kind":"user","text":"你好"},{"kind":"assistant","text":"fine"}])"},
      // "Message" starts with the label "me" but is not labelled, nor is
      // "Username".
      {"msg.log", "User: x\nMessage: hi\nUsername: bob", R"([{"kind":"user","text":"x\nMessage: hi\nUsername: bob"}])"},
      {"empty.txt", " \n \n", "[]"},
      // A JSON file without messages is read as plain text.
      {"odd.json", R"({"title":"User: nothing here"})", R"([{"kind":"user","text":"{\"title\":\"User: nothing here\"}"}])"},
  };
  // Each case name doubles as the file name, so its extension reaches the reader. A failing case
  // prints its name.
  for (const auto& c : cases) {
    EXPECT_EQ(read_events(c.name, c.text), Json::parse(c.events)) << c.name;
  }
}

// An export whose user edited a prompt holds the abandoned answer on a side
// branch: one conversation is read, the branch that ends at the current
// node, as the page's import reads it (the same fixture and turns).
TEST(ChatExport, AMappingExportReadsItsCurrentBranch) {
  const std::string text = chat_export_fixture("side-branch.json");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(read_events("side-branch.json", text), Json::parse(chat_export_fixture("side-branch.turns.json")));
}

// A file of many chats, as the web chat's "export data" writes it: a list
// of conversations. Its newest conversation (by update time, else creation
// time) is read, the branch of its current node, after a note of how many
// chats the file holds; the file's JSON is never read as a message.
TEST(ChatExport, AListOfChatsReadsTheNewestWithANote) {
  const std::string text = chat_export_fixture("conversations.json");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(read_events("conversations.json", text), Json::parse(R"([
      {"kind":"note","text":"This file holds 3 chats; shown here is the newest. Import a chat file to pick another."},
      {"kind":"user","text":"The build fails with: undefined reference to main"},
      {"kind":"assistant","text":"Add the file that defines main to the target."},
      {"kind":"user","text":"That worked"}])"));
}

TEST(ChatExport, AListOfChatsInEveryShape) {
  // Builds a chat whose single user message says `said`, with the given time fields spliced in
  // front of its mapping.
  const auto chat = [](const std::string& times, const std::string& said) {
    return "{" + times + R"(,"mapping":{"a":{"message":{"author":{"role":"user"},"content":{"parts":[")" + said +
           R"("]}}}}})";
  };
  const auto note = [](int chats) {
    return R"({"kind":"note","text":"This file holds )" + std::to_string(chats) +
           R"( chats; shown here is the newest. Import a chat file to pick another."})";
  };
  const std::string note3 = note(3);
  const std::string note2 = note(2);
  struct Case {
    std::string what;
    std::string text;
    std::string events;
  };
  const Case cases[] = {
      {"update time first, else creation time; times in milliseconds count as such",
       "[" + chat(R"("update_time":null,"create_time":1700000002)", "created") + "," +
           chat(R"("update_time":1700000001,"create_time":1800000000)", "updated") + "," +
           chat(R"("update_time":1700000001500)", "millis") + "]",
       "[" + note3 + R"(,{"kind":"user","text":"created"}])"},
      {"equal times and missing ones: the first in the file",
       "[" + chat(R"("title":"x")", "none") + "," + chat(R"("update_time":5)", "first") + "," +
           chat(R"("update_time":5)", "second") + "]",
       "[" + note3 + R"(,{"kind":"user","text":"first"}])"},
      {"a newest chat without a message gives way to the next",
       R"([{"update_time":9,"mapping":{"a":{"message":{"author":{"role":"system"},"content":{"parts":["s"]}}}}},)" +
           chat(R"("update_time":8)", "older") + "]",
       "[" + note2 + R"(,{"kind":"user","text":"older"}])"},
      {"one chat in a list: no note", "[" + chat(R"("update_time":1)", "alone") + "]",
       R"([{"kind":"user","text":"alone"}])"},
      {"chats without a message: the note alone",
       R"([{"title":"User: raw","mapping":{}},{"title":"User: raw","mapping":5}])",
       R"([{"kind":"note","text":"This file holds 2 chats and none has a message to show."}])"},
      {"one chat without a message: the note alone", R"([{"title":"User: raw","chat_messages":[]}])",
       R"([{"kind":"note","text":"This file holds 1 chat and none has a message to show."}])"},
      {"the other web chat's export: chat_messages, ISO times",
       R"([{"name":"a","updated_at":"2024-05-01T10:00:00Z","chat_messages":[{"sender":"human","text":"older"}]},
           {"name":"b","updated_at":"2024-06-01T10:00:00.000+02:00","chat_messages":[
             {"sender":"human","text":"","content":[{"type":"text","text":"newer"}]},{"sender":"assistant","text":"yes"}]}])",
       "[" + note2 + R"(,{"kind":"user","text":"newer"},{"kind":"assistant","text":"yes"}])"},
  };
  // All cases use the same file name, so each text is read as a list of chats. Failures print the
  // case's description.
  for (const auto& c : cases) {
    EXPECT_EQ(read_events("conversations.json", c.text), Json::parse(c.events)) << c.what;
  }
}

TEST(ChatExport, CapsPerKind) {
  // Each text is 13000 characters. The cap depends on how the text was read: 12000 for unlabelled
  // plain text, 10000 for labelled turns, and 8000 for JSON messages. Each cut text is followed by
  // an ellipsis.
  const std::string big(13000, 'w');
  const Json one = read_events("big.txt", big);
  EXPECT_EQ(one[0]["text"], std::string(12000, 'w') + "…");
  const Json turns = read_events("big.md", "User: " + big + "\nAssistant: " + big);
  EXPECT_EQ(turns[0]["text"], std::string(10000, 'w') + "…");
  EXPECT_EQ(turns[1]["text"], std::string(10000, 'w') + "…");
  const Json json = read_events("big.json", R"([{"role":"ai","content":")" + big + R"("}])");
  EXPECT_EQ(json[0]["text"], std::string(8000, 'w') + "…");
}

TEST(ChatExport, TitleFromTheFileName) {
  struct Case {
    std::string path;
    std::string title;
  };
  // The title comes from the file's stem, with dashes and underscores shown as spaces. The stems
  // a-b.c and abc1, and one with an invalid byte, give no title. A 95-character stem is cut to 90
  // plus an ellipsis. A dot-led name is kept whole.
  const Case cases[] = {
      {"/c/my-chat_export.json", "my chat export"},
      {"/c/a-b.c.txt", ""},
      {"/c/abc1.md", ""},
      {"/c/Ünïcode.md", "Ünïcode"},
      {"/c/" + std::string(95, 'x') + ".txt", std::string(90, 'x') + "…"},
      {"/c/.hidden", ".hidden"},
      {"/c/bad\xff name.txt", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_chat_export("User: hi", c.path, {}).summary.title, c.title) << c.path;
  }
}

TEST(ChatExport, LabelFromTheFirstFolderThatHoldsTheFile) {
  const std::vector<CustomSource> outer_first = {{"Outer", "/t/a"}, {"Inner", "/t/a/b/"}};
  const std::vector<CustomSource> inner_first = {{"Inner", "/t/a/b/"}, {"Outer", "/t/a"}};
  // The first listed folder that holds the file wins, and a trailing slash in a folder path is
  // accepted.
  EXPECT_EQ(read_chat_export("", "/t/a/b/c.md", outer_first).summary.source_label, "Outer");
  EXPECT_EQ(read_chat_export("", "/t/a/b/c.md", inner_first).summary.source_label, "Inner");
  // `/t/ab` does not count as inside `/t/a`, so matching is by whole path components.
  EXPECT_EQ(read_chat_export("", "/t/ab/c.md", outer_first).summary.source_label, std::nullopt);
  // The file `/t/a/c.md` is outside `/t/a/b/`, so "Outer" applies even with "Inner" listed first.
  // The empty text and nonexistent path leave `cwd` unset and `updated` at 0.
  const ParsedSession s = read_chat_export("", "/t/a/c.md", inner_first);
  EXPECT_EQ(s.summary.source_label, "Outer");
  EXPECT_FALSE(s.summary.cwd);
  EXPECT_EQ(s.summary.updated, 0);
}

TEST(TextOf, JoinsPieces) {
  struct Case {
    const char* json;
    const char* text;
  };
  const Case cases[] = {
      {R"("  as is  ")", "  as is  "},
      {R"(["a", "  ", ["b", {"content":"c"}], null, 4])", "a\nb\nc"},
      {R"({"body":"z","value":"  ","parts":["p"]})", "p"},
      {R"({"message":{"text":"deep"}})", "deep"},
      {R"({"other":"x"})", ""},
      {"true", ""},
  };
  for (const auto& c : cases) {
    with_json_document(c.json, [&](const std::optional<simdjson::dom::element>& root) {
      ASSERT_TRUE(root) << c.json;
      EXPECT_EQ(text_of(*root), c.text) << c.json;
    });
  }
}

// With 200 nested arrays, the inner "x" is not returned, so `text_of` stops at some depth below
// that.
TEST(TextOf, DeepNestingGivesNoText) {
  std::string deep;
  for (int i = 0; i < 200; ++i) deep += "[";
  deep += "\"x\"";
  for (int i = 0; i < 200; ++i) deep += "]";
  with_json_document(deep, [&](const std::optional<simdjson::dom::element>& root) {
    ASSERT_TRUE(root);
    EXPECT_EQ(text_of(*root), "");
  });
}

TEST(RoleOf, Rules) {
  struct Case {
    const char* json;
    std::optional<EventKind> kind;
  };
  const Case cases[] = {
      {R"({"role":"USER"})", EventKind::User},
      {R"({"author":{"role":"function"}})", EventKind::Result},
      {R"({"author":"Claude"})", EventKind::Assistant},
      {R"({"speaker":"System prompt"})", std::nullopt},
      {R"({"from":"narrator"})", std::nullopt},
      {R"({"role":5,"type":"human"})", EventKind::User},
      {R"({"message":{"author":{"role":"assistant"}}})", EventKind::Assistant},
      {R"("user")", std::nullopt},
  };
  for (const auto& c : cases) {
    with_json_document(c.json, [&](const std::optional<simdjson::dom::element>& root) {
      ASSERT_TRUE(root);
      EXPECT_EQ(role_of(*root), c.kind) << c.json;
    });
  }
}

class CustomSources : public TempHome {};

TEST_F(CustomSources, KeepsExistingFoldersInOrder) {
  const fs::path one = root / "one";
  const fs::path two = root / "two";
  fs::create_directories(one);
  fs::create_directories(two);
  write(root / "file.txt", "x");
  // Only entries whose path is an existing folder are kept, in settings order. The file, the
  // missing folder, the pathless entry and the number are all dropped.
  settings(R"({"customSources":[{"path":")" + two.string() + R"(","name":"Mine"},{"path":")" +
           one.string() + R"("},{"path":"/nonexistent/zz"},{"path":")" + (root / "file.txt").string() +
           R"("},{"name":"x"},5]})");
  const auto sources = custom_sources(*current_settings());
  ASSERT_EQ(sources.size(), 2u);
  EXPECT_EQ(sources[0].name, "Mine");
  EXPECT_EQ(sources[0].path, two.string());
  // An entry without a name gets the label "Your folder". A file in a subfolder of that entry
  // takes the same label.
  EXPECT_EQ(sources[1].name, "Your folder");
  const ParsedSession s = read_chat_export("User: hi", (one / "sub" / "chat.md").string(), sources);
  EXPECT_EQ(s.summary.source_label, "Your folder");
}

// Through the catalogue: a list of chats in one of the user's folders is one
// session, its newest chat.
TEST_F(CustomSources, AListOfChatsIsListedAsItsNewestChat) {
  write(root / "mine" / "conversations.json", chat_export_fixture("conversations.json"), 1700000000);
  settings(R"({"customSources":[{"path":")" + (root / "mine").string() + R"(","name":"Mine"}]})");
  // The list of chats appears as a single session. Its turn counts and prompts come from the
  // newest chat, and the leading note is not counted as a user turn.
  const auto summaries = catalogue.list_summaries();
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].first_prompt, "The build fails with: undefined reference to main");
  EXPECT_EQ(summaries[0].last_prompt, "That worked");
  EXPECT_EQ(summaries[0].user_turns, 2u);
  EXPECT_EQ(summaries[0].assistant_turns, 1u);
  EXPECT_EQ(summaries[0].source_label, "Mine");
  const Json detail = testing::loaded_json(catalogue.load(summaries[0].id, false));
  ASSERT_EQ(detail["events"].size(), 4u);
  EXPECT_EQ(detail["events"][0]["kind"], "note");
  // No event text contains "mapping", so the file's raw JSON is never shown as a message.
  for (const auto& event : detail["events"]) {
    EXPECT_EQ(event["text"].get<std::string>().find("mapping"), std::string::npos) << event;
  }
}

TEST_F(CustomSources, NothingWithoutAList) {
  // Each of these gives no sources: settings without the key, `customSources` given as an object
  // instead of a list, and settings that fail to parse.
  EXPECT_TRUE(custom_sources(*current_settings()).empty());
  settings(R"({"customSources":{"path":"/"}})");
  EXPECT_TRUE(custom_sources(*current_settings()).empty());
  settings("not json");
  EXPECT_TRUE(custom_sources(*current_settings()).empty());
}

}  // namespace
}  // namespace zelto
