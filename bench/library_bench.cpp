// Helper of bench/library.bench.sh: builds a case library through the program's own case code
// (`make ROOT COUNT`), and reads it back the plain way, one case after the other, with the
// database library alone (`open-each ROOT`): open, key, read the case record, close.
// `kdf ours|openssl SALTS THREADS` derives the page keys of SALTS case databases (made-up salts,
// the case passphrase and rounds) on THREADS threads: ours in lane groups, each thread taking
// whole groups; the crypto library's PKCS5_PBKDF2_HMAC one salt at a time. Both print the
// SHA-256 of all keys, so the script can check that they agree.
#include <dirent.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "db/case_db.h"
#include "db/case_files.h"
#include "db/case_open.h"
#include "db/case_snapshot.h"
#include "hash/pbkdf2_sha512.h"
#include "hash/sha256_file.h"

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

int kdf(const std::string& side, int count, int threads) {
  constexpr int kRounds = 256000;
  const std::string passphrase = qm::case_db_passphrase();
  std::vector<qm::KdfSalt> salts(static_cast<size_t>(count));
  for (size_t i = 0; i < salts.size(); ++i) {
    for (size_t j = 0; j < 16; ++j) salts[i][j] = static_cast<unsigned char>(i * 131 + j * 17 + 1);
  }
  std::vector<qm::KdfKey> keys(salts.size());
  const bool ours = side == "ours";
  const size_t group = ours ? qm::kdf_lanes() : 1;
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  const auto work = [&] {
    for (size_t first; (first = next.fetch_add(group)) < salts.size();) {
      const size_t n = std::min(group, salts.size() - first);
      if (ours) {
        auto k = qm::pbkdf2_sha512_keys(passphrase, std::span(salts).subspan(first, n), kRounds);
        if (!k) failed = true;
        else std::copy(k->begin(), k->end(), keys.begin() + static_cast<std::ptrdiff_t>(first));
      } else if (PKCS5_PBKDF2_HMAC(passphrase.data(), static_cast<int>(passphrase.size()), salts[first].data(), 16,
                                   kRounds, EVP_sha512(), 32, keys[first].data()) != 1) {
        failed = true;
      }
    }
  };
  {
    std::vector<std::jthread> pool;
    for (int i = 1; i < threads; ++i) pool.emplace_back(work);
    work();
  }
  if (failed) return 1;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(keys.data(), keys.size() * sizeof(qm::KdfKey), md, &len, EVP_sha256(), nullptr);
  std::printf("%s\n", qm::to_hex(md, len).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "make" && argc == 4) return make(argv[2], std::atoi(argv[3]));
  if (mode == "open-each" && argc == 3) return open_each(argv[2]);
  if (mode == "kdf" && argc == 5) return kdf(argv[2], std::atoi(argv[3]), std::max(1, std::atoi(argv[4])));
  std::fprintf(stderr, "usage: %s make ROOT COUNT | open-each ROOT | kdf ours|openssl SALTS THREADS\n", argv[0]);
  return 2;
}
