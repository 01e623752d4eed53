#include <gtest/gtest.h>

#include "db/sqlite.h"
#include "testkit/testkit.h"

namespace qm {
namespace {

TEST(SqlCipher, KeyedDatabaseInWalModeIsEncryptedOnDisk) {
  test::TempDir dir;
  const std::string path = dir.file("case.db");
  {
    auto db = Sqlite::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(db) << db.error();
    ASSERT_TRUE(db->key("secret"));
    EXPECT_EQ(db->query_text("PRAGMA journal_mode=WAL").value(), "wal");
    const auto version = db->query_text("PRAGMA cipher_version").value();
    ASSERT_TRUE(version);
    EXPECT_TRUE(version->starts_with("4.5.")) << *version;
    ASSERT_TRUE(db->exec("CREATE TABLE t(x); INSERT INTO t VALUES('证据');"));
    ASSERT_TRUE(db->exec("PRAGMA wal_checkpoint(TRUNCATE)"));
  }
  EXPECT_NE(test::read_file_or_empty(path).substr(0, 16), std::string("SQLite format 3\0", 16));
  auto again = Sqlite::open(path, SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(again);
  ASSERT_TRUE(again->key("secret"));
  EXPECT_EQ(again->query_text("SELECT x FROM t").value(), "证据");

  auto wrong = Sqlite::open(path, SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(wrong);
  ASSERT_TRUE(wrong->key("other"));
  EXPECT_FALSE(wrong->query_text("SELECT count(*) FROM sqlite_master"));
}

}  // namespace
}  // namespace qm
