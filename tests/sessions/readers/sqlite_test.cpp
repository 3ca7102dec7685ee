// The SQLite wrapper: column reading by storage class, the immutable URI,
// and the plain-then-immutable reading of a database another connection
// holds locked.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "sessions/home_fixture.hpp"
#include "sessions/readers/sqlite.hpp"
#include "sessions/sqlite_fixture.hpp"

namespace zelto {
namespace {

using testing::TempHome;
using testing::TestDb;

// Each path is given with its style. A Windows drive path gets a leading slash and forward
// slashes. A doubled leading slash on Posix becomes one. '%', '?', '#', a space and every
// non-ASCII byte are percent-escaped byte by byte, so no part of the name can read as a query or
// fragment. A Posix backslash stays as it is.
TEST(ImmutableUri, PathsBecomeUrisThatNameExactlyTheFile) {
  struct Case {
    const char* path;
    PathStyle style;
    const char* uri;
  } cases[] = {
      {"C:\\Users\\a\\state.vscdb", PathStyle::Windows, "file:///C:/Users/a/state.vscdb?immutable=1"},
      {"/home/u/state.vscdb", PathStyle::Posix, "file:///home/u/state.vscdb?immutable=1"},
      {"//srv/x.db", PathStyle::Posix, "file:///srv/x.db?immutable=1"},
      {"/a%b/c?d/e#f.db", PathStyle::Posix, "file:///a%25b/c%3Fd/e%23f.db?immutable=1"},
      {"/my dir/x.db", PathStyle::Posix, "file:///my%20dir/x.db?immutable=1"},
      // A backslash is an ordinary character of a Linux file name.
      {"/a\\b.db", PathStyle::Posix, "file:///a\\b.db?immutable=1"},
      {"/\xc3\xa9/\xff.db", PathStyle::Posix, "file:///%C3%A9/%FF.db?immutable=1"},
  };
  for (const auto& c : cases) EXPECT_EQ(immutable_uri(c.path, c.style), c.uri) << c.path;
}

class Sqlite : public TempHome {};

TEST_F(Sqlite, ImmutableOpenReadsAFileWhosePathHoldsUriCharacters) {
  // The names hold '%', '?', '#', a space and "%41", which percent-decoding would turn into 'A'.
  // An unescaped URI would open some other file, or create one at the decoded or cut name.
  const fs::path path = root / "we%ird?na#me 1" / "x%41.db";
  {
    // The block ends the writing TestDb before the immutable open reads the file.
    TestDb db(path);
    db.exec("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('here');");
  }
  auto db = SqlDatabase::open_immutable(path);
  ASSERT_TRUE(db) << db.error();
  auto st = db->prepare("SELECT v FROM t");
  ASSERT_TRUE(st) << st.error();
  ASSERT_EQ(st->step(), SqlStatement::Step::Row);
  EXPECT_EQ(st->column_text(0), "here");
  // Escaping took place: no file was created at a decoded or cut name.
  EXPECT_FALSE(fs::exists(root / "we%ird"));
  EXPECT_FALSE(fs::exists(root / "we%ird?na#me 1" / "xA.db"));
}

TEST_F(Sqlite, ColumnsReadByStorageClass) {
  const fs::path path = root / "c.db";
  { TestDb db(path); db.exec("CREATE TABLE t (v);"); }
  auto db = SqlDatabase::open_read_only(path);
  ASSERT_TRUE(db);
  // The columns are a text, a blob holding a 0xFF byte, an integer, a NULL, a real, a text of
  // digits and 2^53 + 1. 2^53 + 1 is exact only if it never passes through a double.
  auto st = db->prepare("SELECT 'text', x'41ff42', -42, NULL, 1.5, '7', 9007199254740993");
  ASSERT_TRUE(st);
  ASSERT_EQ(st->step(), SqlStatement::Step::Row);
  EXPECT_EQ(st->column_text(0), "text");
  // Blob bytes that are not UTF-8 come back as U+FFFD.
  EXPECT_EQ(st->column_text(1), "A\xEF\xBF\xBD" "B");
  EXPECT_EQ(st->column_text(2), "-42");
  // NULL, a real and out-of-range indexes (7, -1) all read as an empty text.
  EXPECT_EQ(st->column_text(3), "");
  EXPECT_EQ(st->column_text(4), "");
  EXPECT_EQ(st->column_text(7), "");
  EXPECT_EQ(st->column_text(-1), "");
  EXPECT_EQ(st->column_int(2), -42);
  EXPECT_EQ(st->column_int(4), 0);  // a real is not an integer
  EXPECT_EQ(st->column_int(5), 0);  // neither is a text of digits
  EXPECT_EQ(st->column_int(6), 9007199254740993);
  EXPECT_EQ(st->column_int(9), 0);
}

// Both openers are tried. The INSERT either fails to prepare or steps to Error, and the unchanged
// write time shows that neither open touched the file.
TEST_F(Sqlite, ReadOnlyOpensNeverWrite) {
  const fs::path path = root / "w.db";
  { TestDb db(path); db.exec("CREATE TABLE t (v);"); }
  const auto before = fs::last_write_time(path);
  for (auto open : {&SqlDatabase::open_read_only, &SqlDatabase::open_immutable}) {
    auto db = open(path);
    ASSERT_TRUE(db);
    auto st = db->prepare("INSERT INTO t VALUES (1)");
    if (st) {
      EXPECT_EQ(st->step(), SqlStatement::Step::Error);
    }
  }
  EXPECT_EQ(fs::last_write_time(path), before);
  // Opening a missing file does not create it.
  EXPECT_FALSE(SqlDatabase::open_read_only(root / "missing.db"));
  EXPECT_FALSE(fs::exists(root / "missing.db"));
}

TEST_F(Sqlite, ALockedDatabaseIsReadThroughTheImmutableRetry) {
  const fs::path path = root / "locked.db";
  // In DELETE journal mode, BEGIN EXCLUSIVE keeps this connection's exclusive lock for the whole
  // test. A plain reader then fails on the file.
  TestDb writer(path);
  writer.exec("PRAGMA journal_mode=DELETE; CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('kept');");
  writer.exec("BEGIN EXCLUSIVE; INSERT INTO t VALUES ('uncommitted');");

  // attempts counts calls of the reader, so the test can tell that read_database called it twice:
  // plainly, then through the immutable retry.
  int attempts = 0;
  const auto read = [&](const SqlDatabase& db) -> tl::expected<std::vector<std::string>, std::string> {
    ++attempts;
    auto st = db.prepare("SELECT v FROM t");
    if (!st) return tl::make_unexpected(st.error());
    std::vector<std::string> out;
    if (!for_each_row(*st, [&](const SqlStatement& r) { out.push_back(r.column_text(0)); })) {
      // A failed step surfaces as an error, which is what sends read_database on to its retry.
      return tl::make_unexpected(db.error_text());
    }
    return out;
  };
  // The plain connection cannot read while the lock is held.
  {
    auto plain = SqlDatabase::open_read_only(path);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(read(*plain));
  }
  attempts = 0;
  const auto rows = read_database(path, read);
  ASSERT_TRUE(rows) << rows.error();
  EXPECT_EQ(attempts, 2);
  // The immutable read sees only the committed row, never the one the open transaction inserted.
  EXPECT_EQ(*rows, std::vector<std::string>{"kept"});
  // Committing ends the exclusive transaction before writer is destroyed.
  writer.exec("COMMIT;");
}

TEST_F(Sqlite, NotADatabaseFailsBothWays) {
  // 5000 bytes of 'x' are not an SQLite file, so the reader fails after the plain open and again
  // after the immutable retry.
  const fs::path path = write(root / "text.db", std::string(5000, 'x'));
  const auto rows = read_database(path, [](const SqlDatabase& db) -> tl::expected<int, std::string> {
    auto st = db.prepare("SELECT 1 FROM sqlite_master");
    if (!st) return tl::make_unexpected(st.error());
    return 1;
  });
  EXPECT_FALSE(rows);
}

TEST_F(Sqlite, OnlyRegularFilesAreDatabaseFiles) {
  write(root / "f.db", "x");
  fs::create_directories(root / "dir.db");
  ASSERT_EQ(::mkfifo((root / "pipe.db").c_str(), 0600), 0);
  fs::create_symlink(root / "f.db", root / "link.db");
  // A symlink to a regular file counts. A directory, a FIFO and a missing path do not, even with
  // the .db name.
  EXPECT_TRUE(is_database_file(root / "f.db"));
  EXPECT_TRUE(is_database_file(root / "link.db"));
  EXPECT_FALSE(is_database_file(root / "dir.db"));
  EXPECT_FALSE(is_database_file(root / "pipe.db"));
  EXPECT_FALSE(is_database_file(root / "none.db"));
}

}  // namespace
}  // namespace zelto
