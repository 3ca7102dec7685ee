/*
 * Checks the desktop entry texts the program writes and the life of its autostart entry in a
 * temporary home. launched_argv reads an entry the way a desktop session would: the key file's
 * escapes are undone, then the shell quoting, then each %% becomes %. Each Exec test therefore
 * checks both the stored line and the argument vector that would really run. The Autostart fixture
 * fixes where the entry lives, and the tests write, query and remove it there. A query reports off
 * for an entry a session would skip, for a pipe or a folder in its place, and for an oversized
 * file.
 */
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/desktop_entry.hpp"
#include "platform/program_path.hpp"
#include "support/temp_home.hpp"

namespace zelto {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes, so escapes and line ends are compared exactly as they were
// stored.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates the parent folders first, so a test can place an entry before the autostart folder
// exists.
void write_text(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The line of `key` in an entry's text, as stored.
std::string line_of(const std::string& text, const std::string& key) {
  // rfind(key + "=", 0) == 0 is a prefix test. The whole line comes back, and an empty string when
  // no line has the key, which never equals an expected line.
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + "=", 0) == 0) return line;
  return {};
}

// What a desktop session runs for an Exec line: the key file's escapes
// undone, then the quoting, then %% turned back into %.
std::vector<std::string> launched_argv(const std::string& entry_text) {
  // A failed load is recorded as a test failure but does not stop the helper. An entry without
  // Exec gives an empty vector.
  GKeyFile* kf = g_key_file_new();
  EXPECT_TRUE(g_key_file_load_from_data(kf, entry_text.data(), entry_text.size(), G_KEY_FILE_NONE, nullptr));
  gchar* exec = g_key_file_get_string(kf, "Desktop Entry", "Exec", nullptr);
  g_key_file_free(kf);
  std::vector<std::string> out;
  if (!exec) return out;
  gint argc = 0;
  gchar** argv = nullptr;
  // g_shell_parse_argv removes the double quotes and the backslash escapes inside them, as sh
  // would.
  EXPECT_TRUE(g_shell_parse_argv(exec, &argc, &argv, nullptr)) << exec;
  g_free(exec);
  for (gint i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    std::string plain;
    // Each %% becomes one %: the first % is kept and the second is skipped. For example "100%%"
    // becomes "100%". A lone % is copied unchanged.
    for (std::size_t j = 0; j < arg.size(); ++j) {
      plain += arg[j];
      if (arg[j] == '%' && j + 1 < arg.size() && arg[j + 1] == '%') ++j;
    }
    out.push_back(plain);
  }
  g_strfreev(argv);
  return out;
}

// Every reserved character must survive both layers of escaping. A quote is stored as \\" because
// the key file doubles the backslash the shell quoting needs. $ and ` are escaped so no shell
// expands them, and % is doubled so it is not read as a field code. A tab is stored raw, and a
// newline is stored as the key file's \n escape.
TEST(DesktopExec, QuotesAndEscapesEveryReservedCharacter) {
  struct Case {
    std::string path;
    std::string exec_line;  // as stored in the autostart entry
  };
  const std::vector<Case> cases = {
      {"/usr/bin/zelto", R"(Exec="/usr/bin/zelto" --background)"},
      {"/opt/My Apps/zelto", R"(Exec="/opt/My Apps/zelto" --background)"},
      {"/opt/say \"hi\"/zelto", R"(Exec="/opt/say \\"hi\\"/zelto" --background)"},
      {"/opt/100%/zelto", R"(Exec="/opt/100%%/zelto" --background)"},
      {"/opt/it's/zelto", R"(Exec="/opt/it's/zelto" --background)"},
      {"/opt/a b \"c\" 50%/zelto", R"(Exec="/opt/a b \\"c\\" 50%%/zelto" --background)"},
      {"/opt/$HOME/`id`/zelto", R"(Exec="/opt/\\$HOME/\\`id\\`/zelto" --background)"},
      {"/opt/back\\slash/zelto", R"(Exec="/opt/back\\\\slash/zelto" --background)"},
      {"/opt/%u %f/zelto", R"(Exec="/opt/%%u %%f/zelto" --background)"},
      {"/opt/tab\there/zelto", "Exec=\"/opt/tab\there/zelto\" --background"},  // kept as it is
      {"/opt/line\nbreak/zelto", R"(Exec="/opt/line\nbreak/zelto" --background)"},
  };
  for (const Case& c : cases) {
    const std::string text = autostart_entry_text(c.path);
    EXPECT_EQ(line_of(text, "Exec"), c.exec_line) << c.path;
    // The second check runs the stored text back through the session's parsing and must give the
    // original path plus --background.
    EXPECT_EQ(launched_argv(text), (std::vector<std::string>{c.path, "--background"})) << c.path;
  }
}

// A shortcut runs the path with no arguments. Its Path line holds the parent folder as plain text,
// and the text starts with the group header.
TEST(DesktopExec, ShortcutStartsTheProgramWithoutArgumentsInItsFolder) {
  const std::string text = shortcut_entry_text("/opt/a b/100%/zelto");
  EXPECT_EQ(launched_argv(text), (std::vector<std::string>{"/opt/a b/100%/zelto"}));
  EXPECT_EQ(line_of(text, "Path"), "Path=/opt/a b/100%");
  EXPECT_EQ(line_of(text, "Type"), "Type=Application");
  EXPECT_EQ(line_of(text, "Name"), "Name=Zelto");
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
}

class Autostart : public ::testing::Test {
 protected:
  testing::TempHome home_;
  fs::path entry() const { return home_.root() / ".config/autostart/com.zelto.app.desktop"; }
};

TEST_F(Autostart, RoundTripsThroughTheEntry) {
  EXPECT_FALSE(autostart_query());
  // Removing an entry that does not exist still reports success.
  EXPECT_TRUE(remove_autostart());  // nothing to remove is no failure
  ASSERT_TRUE(write_autostart("/opt/My Apps/zelto"));
  EXPECT_EQ(autostart_entry_path(), entry());
  EXPECT_TRUE(autostart_query());
  EXPECT_EQ(line_of(read_text(entry()), "Exec"), R"(Exec="/opt/My Apps/zelto" --background)");
  // Written again after a move: the new path replaces the old one.
  ASSERT_TRUE(write_autostart("/usr/local/bin/zelto"));
  EXPECT_EQ(line_of(read_text(entry()), "Exec"), R"(Exec="/usr/local/bin/zelto" --background)");
  ASSERT_TRUE(remove_autostart());
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_FALSE(autostart_query());
}

// The entry follows XDG_CONFIG_HOME while it is set. After unsetting it, the query looks under
// .config again, finds nothing there, and reports off.
TEST_F(Autostart, FollowsXdgConfigHome) {
  const fs::path config = home_.root() / "elsewhere";
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  ASSERT_TRUE(write_autostart("/usr/bin/zelto"));
  EXPECT_TRUE(fs::is_regular_file(config / "autostart/com.zelto.app.desktop"));
  EXPECT_TRUE(autostart_query());
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_FALSE(autostart_query());
}

// Hidden=true and X-GNOME-Autostart-enabled=false turn the entry off, and Hidden=false does not.
// Text that is not a key file, a file without the Desktop Entry group, and an empty file all count
// as off.
TEST_F(Autostart, AnEntryTheSessionWouldSkipIsOff) {
  struct Case {
    std::string text;
    bool on;
  };
  const std::vector<Case> cases = {
      {"[Desktop Entry]\nType=Application\nExec=zelto\n", true},
      {"[Desktop Entry]\nType=Application\nExec=zelto\nHidden=true\n", false},
      {"[Desktop Entry]\nType=Application\nExec=zelto\nHidden=false\n", true},
      {"[Desktop Entry]\nType=Application\nExec=zelto\nX-GNOME-Autostart-enabled=false\n", false},
      {"not a key file at all\n", false},
      {"[Other]\nExec=zelto\n", false},
      {"", false},
  };
  for (const Case& c : cases) {
    // Each case overwrites the same entry file before it is queried.
    write_text(entry(), c.text);
    EXPECT_EQ(autostart_query(), c.on) << c.text;
  }
}

// Opening a FIFO for reading blocks until a writer appears, so this test would hang if the query
// opened it. A folder at the entry's path must also read as off.
TEST_F(Autostart, APipeOrAFolderInPlaceOfTheEntryIsOffAndNeverWaitedOn) {
  fs::create_directories(entry().parent_path());
  ASSERT_EQ(::mkfifo(entry().c_str(), 0600), 0);
  EXPECT_FALSE(autostart_query());
  fs::remove(entry());
  fs::create_directories(entry());
  EXPECT_FALSE(autostart_query());
}

TEST_F(Autostart, AnOversizedEntryIsOff) {
  // The Comment value is 200000 bytes long, so the entry is far past any size a query reads.
  write_text(entry(), "[Desktop Entry]\nExec=zelto\nComment=" + std::string(200000, 'x') + "\n");
  EXPECT_FALSE(autostart_query());
}

// A symlink at the entry's path is replaced by a regular file. The file it pointed to keeps its
// text, and the new entry still reads as on.
TEST_F(Autostart, ALinkAtTheEntryIsReplacedNotWrittenThrough) {
  const fs::path victim = home_.root() / "victim.txt";
  write_text(victim, "keep me");
  fs::create_directories(entry().parent_path());
  fs::create_symlink(victim, entry());
  ASSERT_TRUE(write_autostart("/usr/bin/zelto"));
  EXPECT_EQ(read_text(victim), "keep me");
  EXPECT_FALSE(fs::is_symlink(entry()));
  EXPECT_TRUE(autostart_query());
}

TEST_F(Autostart, APathThatIsNotUtf8IsRefused) {
  // A path that is not valid UTF-8 makes the write fail before any file is created.
  EXPECT_FALSE(write_autostart("/opt/\xff\xfe/zelto"));
  EXPECT_FALSE(fs::exists(entry()));
}

// own_program_path must give the absolute path of the running executable, whose file name is this
// test binary's.
TEST(ProgramPath, IsThisTestProgram) {
  const auto p = own_program_path();
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->is_absolute());
  EXPECT_EQ(p->filename(), "platform_test");
}

}  // namespace
}  // namespace zelto
