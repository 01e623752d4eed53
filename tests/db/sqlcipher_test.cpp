/*
 * Checks the encrypted database layer directly on its connections: what a keyed file looks like on
 * disk, which keys open it, and what a refused bind does to its statement. The keyed tests follow
 * one order, open, key, then query, because SQLCipher needs the key before the first page is read.
 * A wrong key therefore shows at the first query and not when it is set. Their files live in a
 * temporary folder, while the bind test uses an unkeyed database in memory.
 */
#include <gtest/gtest.h>

#include "db/case_files.h"
#include "db/sqlite.h"
#include "testkit/testkit.h"

namespace qm {
namespace {

TEST(SqlCipher, KeyedDatabaseInWalModeIsEncryptedOnDisk) {
  test::TempDir dir;
  const std::string path = dir.file("case.db");
  {
    auto db = Sqlite::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(db) << db.error().detail;
    ASSERT_TRUE(db->key("secret"));
    EXPECT_EQ(db->query_text("PRAGMA journal_mode=WAL").value(), "wal");
    const auto version = db->query_text("PRAGMA cipher_version").value();
    ASSERT_TRUE(version);
    EXPECT_TRUE(version->starts_with("4.5.")) << *version;
    ASSERT_TRUE(db->exec("CREATE TABLE t(x); INSERT INTO t VALUES('证据');"));
    // In WAL mode new pages may still sit in the side file. The checkpoint moves them into the
    // main file, which is the one inspected below.
    ASSERT_TRUE(db->exec("PRAGMA wal_checkpoint(TRUNCATE)"));
  }
  // A plain SQLite file begins with these 16 bytes. The length is given because the last one is a
  // NUL, which a C string would drop.
  EXPECT_NE(test::read_file_or_empty(path).substr(0, 16), std::string("SQLite format 3\0", 16));
  auto again = Sqlite::open(path, SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(again);
  ASSERT_TRUE(again->key("secret"));
  EXPECT_EQ(again->query_text("SELECT x FROM t").value(), "证据");

  auto wrong = Sqlite::open(path, SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(wrong);
  // Setting a wrong key succeeds; it is the read below that fails.
  ASSERT_TRUE(wrong->key("other"));
  EXPECT_FALSE(wrong->query_text("SELECT count(*) FROM sqlite_master"));
}

// key_case_db hands the engine a key it derived itself: it must be the very key the engine
// derives from the passphrase, for files the engine keyed and for files it keys first.
TEST(SqlCipher, CaseKeyDerivedOnceOpensWhatThePassphraseOpens) {
  test::TempDir dir;
  const auto make = [&](const std::string& name, const std::string& passphrase, bool through_case_key) {
    const std::string path = dir.file(name);
    auto db = Sqlite::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // With through_case_key the passphrase argument is ignored, which is why b.db passes an empty
    // one.
    EXPECT_TRUE(through_case_key ? key_case_db(*db, path) : db->key(passphrase));
    // Each file stores its own name, so a read that reached the wrong file would show.
    EXPECT_TRUE(db->exec("PRAGMA journal_mode=WAL; CREATE TABLE t(x); INSERT INTO t VALUES('" + name + "');"));
    return path;
  };
  const auto read = [](const std::string& path, bool through_case_key) -> std::optional<std::string> {
    auto db = Sqlite::open(path, SQLITE_OPEN_READONLY);
    // A failed open, key or query all give nullopt, so a foreign file reads as no value instead of
    // stopping the test.
    if (!db || !(through_case_key ? key_case_db(*db, path) : db->key(case_db_passphrase()))) return std::nullopt;
    auto v = db->query_text("SELECT x FROM t");
    return v && *v ? std::optional(**v) : std::nullopt;
  };
  const std::string by_engine = make("a.db", case_db_passphrase(), false);
  const std::string by_us = make("b.db", "", true);
  const std::string foreign = make("c.db", "another passphrase", false);
  for (int round = 0; round < 2; ++round) {  // derived, then remembered
    EXPECT_EQ(read(by_engine, true), "a.db");
    EXPECT_EQ(read(by_us, true), "b.db");
    EXPECT_EQ(read(foreign, true), std::nullopt);
  }
  // The reverse direction: a file first keyed through key_case_db opens with the plain passphrase.
  EXPECT_EQ(read(by_us, false), "b.db");
}

// A bind SQLite refuses must not run the statement with the value missing (as NULL).
TEST(SqliteStatement, RefusedBindFailsTheStepAndWritesNothing) {
  auto db = Sqlite::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  ASSERT_TRUE(db) << db.error().detail;
  ASSERT_TRUE(db->exec("CREATE TABLE t(x)"));
  auto st = db->prepare("INSERT INTO t VALUES(?1)");
  ASSERT_TRUE(st) << st.error().detail;
  // The statement has only ?1. The bind itself reports nothing here; the failure is kept and comes
  // out of run().
  st->bind(2, "out of range");
  const auto ran = st->run();
  ASSERT_FALSE(ran);
  EXPECT_NE(ran.error().detail.find("bind failed"), std::string::npos) << ran.error().detail;
  EXPECT_EQ(db->query_int("SELECT count(*) FROM t").value(), 0);
  // The reset clears the kept failure, so the same statement can be bound again and run.
  st->reset();
  st->bind(1, "kept");
  EXPECT_TRUE(st->run());
  EXPECT_EQ(db->query_text("SELECT x FROM t").value(), "kept");
}

}  // namespace
}  // namespace qm
