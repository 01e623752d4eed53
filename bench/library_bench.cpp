// Helper of bench/library.bench.sh: builds a case library through the program's own case code
// (`make ROOT COUNT`), and reads it back the plain way, one case after the other, with the
// database library alone (`open-each ROOT`): open, key, read the case record, close.
#include <dirent.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "db/case_db.h"
#include "db/case_files.h"
#include "db/case_open.h"
#include "db/case_snapshot.h"

namespace {

int make(const std::string& root, int count) {
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "case-%03d", i);
    const std::string dir = root + "/" + name;
    qm::CaseDb db;
    if (auto r = qm::open_case_connection(db, dir); !r) {
      std::fprintf(stderr, "%s: %s\n", dir.c_str(), r.error().c_str());
      return 1;
    }
    if (auto s = qm::read_case_snapshot(*db.conn, std::string("案件 ") + name, dir); !s) {
      std::fprintf(stderr, "%s: %s\n", dir.c_str(), s.error().c_str());
      return 1;
    }
    qm::close_case(db);
  }
  return 0;
}

int open_each(const std::string& root) {
  const std::string key = qm::case_db_passphrase();
  DIR* d = opendir(root.c_str());
  if (!d) return 1;
  int read = 0;
  while (const dirent* e = readdir(d)) {
    const std::string path = root + "/" + e->d_name + "/_database/case.db";
    struct stat st{};
    if (e->d_name[0] == '.' || stat(path.c_str(), &st) != 0) continue;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
        sqlite3_key_v2(db, "main", key.data(), static_cast<int>(key.size())) == SQLITE_OK) {
      sqlite3_stmt* st_name = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT name, created_ms FROM case_info LIMIT 1", -1, &st_name, nullptr) ==
              SQLITE_OK &&
          sqlite3_step(st_name) == SQLITE_ROW) {
        ++read;
      }
      sqlite3_finalize(st_name);
    }
    sqlite3_close(db);
  }
  closedir(d);
  std::printf("%d\n", read);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "make" && argc == 4) return make(argv[2], std::atoi(argv[3]));
  if (mode == "open-each" && argc == 3) return open_each(argv[2]);
  std::fprintf(stderr, "usage: %s make ROOT COUNT | open-each ROOT\n", argv[0]);
  return 2;
}
