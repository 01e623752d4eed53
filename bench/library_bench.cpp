// Helper of bench/library.bench.sh: builds a case library through the program's own case code
// (`make ROOT COUNT`), and reads it back the plain way, one case after the other, with the
// database library alone (`open-each ROOT`): open, key, read the case record, close; and the
// same with every key derived beforehand (`open-each-raw ROOT RUNS THREADS`), the reference of a
// program that already knows the keys.
// `kdf ours|openssl SALTS THREADS` derives the page keys of SALTS case databases (made-up salts,
// the case passphrase and rounds) on THREADS threads: ours in lane groups, each thread taking
// whole groups; the crypto library's PKCS5_PBKDF2_HMAC one salt at a time. Both print the
// SHA-256 of all keys, so the script can check that they agree.
#include <dirent.h>
#include <openssl/evp.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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
      std::fprintf(stderr, "%s: %s\n", dir.c_str(), r.error().detail.c_str());
      return 1;
    }
    if (auto s = qm::read_case_snapshot(*db.conn, std::string("案件 ") + name, dir); !s) {
      std::fprintf(stderr, "%s: %s\n", dir.c_str(), s.error().detail.c_str());
      return 1;
    }
    qm::close_case(db);
  }
  return 0;
}

// The databases below root, in listing order.
std::vector<std::string> case_dbs(const std::string& root) {
  std::vector<std::string> out;
  DIR* d = opendir(root.c_str());
  if (!d) return out;
  while (const dirent* e = readdir(d)) {
    const std::string path = root + "/" + e->d_name + "/_database/case.db";
    struct stat st{};
    if (e->d_name[0] != '.' && stat(path.c_str(), &st) == 0) out.push_back(path);
  }
  closedir(d);
  return out;
}

// Opens, keys with `key` and reads the case record; true when the record was read.
bool read_case_record(const std::string& path, const std::string& key) {
  sqlite3* db = nullptr;
  bool read = false;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
      sqlite3_key_v2(db, "main", key.data(), static_cast<int>(key.size())) == SQLITE_OK) {
    sqlite3_stmt* st = nullptr;
    read = sqlite3_prepare_v2(db, "SELECT name, created_ms FROM case_info LIMIT 1", -1, &st, nullptr) == SQLITE_OK &&
           sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return read;
}

int open_each(const std::string& root) {
  const std::string key = qm::case_db_passphrase();
  int read = 0;
  for (const auto& path : case_dbs(root)) read += read_case_record(path, key) ? 1 : 0;
  std::printf("%d\n", read);
  return 0;
}

// The warm reference: every database's page key derived first (PKCS5_PBKDF2_HMAC on THREADS
// threads, not timed), then RUNS passes of open, key with the raw key, read, close, one case
// after the other. Prints the cases read in a pass and the mean seconds of a pass.
int open_each_raw(const std::string& root, int runs, int threads) {
  const auto paths = case_dbs(root);
  const std::string passphrase = qm::case_db_passphrase();
  std::vector<std::string> keys(paths.size());
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  const auto work = [&] {
    for (size_t i; (i = next.fetch_add(1)) < paths.size();) {
      const auto salt = qm::case_db_salt(paths[i]);
      qm::KdfKey key{};
      if (!salt || PKCS5_PBKDF2_HMAC(passphrase.data(), static_cast<int>(passphrase.size()), salt->data(), 16, 256000,
                                     EVP_sha512(), 32, key.data()) != 1) {
        failed = true;
        continue;
      }
      keys[i] = "x'" + qm::to_hex(key.data(), key.size()) + "'";
    }
  };
  {
    std::vector<std::jthread> pool;
    for (int i = 1; i < threads; ++i) pool.emplace_back(work);
    work();
  }
  if (failed) return 1;
  int read = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < runs; ++r) {
    read = 0;
    for (size_t i = 0; i < paths.size(); ++i) read += read_case_record(paths[i], keys[i]) ? 1 : 0;
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - t0;
  std::printf("%d %.6f\n", read, took.count() / std::max(1, runs));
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
  if (mode == "open-each-raw" && argc == 5)
    return open_each_raw(argv[2], std::max(1, std::atoi(argv[3])), std::max(1, std::atoi(argv[4])));
  if (mode == "kdf" && argc == 5) return kdf(argv[2], std::atoi(argv[3]), std::max(1, std::atoi(argv[4])));
  std::fprintf(stderr, "usage: %s make ROOT COUNT | open-each ROOT | open-each-raw ROOT RUNS THREADS | kdf ours|openssl SALTS THREADS\n", argv[0]);
  return 2;
}
