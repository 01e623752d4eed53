#include "db/case_files.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>

#include "platform/paths.h"
#include "platform/fs.h"

namespace qm {

std::string case_db_passphrase() {
  const char* v = std::getenv("QUILLMARK_CASE_DB_PASSPHRASE");
  // An empty passphrase would leave the database unencrypted: it counts as unset.
  if (v == nullptr || *v == '\0') return kDefaultCaseDbPassphrase;
  return v;
}

// Keying a connection with a passphrase makes the engine derive the page key afresh from the
// passphrase and the 16-byte salt at the head of the file (PBKDF2-HMAC-SHA512, 256000 rounds,
// its default for every case database): some hundred milliseconds, far more than reading a
// row. The key depends on nothing else, so it is derived here once per salt and run and given
// to the engine as a raw key, which skips the derivation. The keys stay in this process's
// memory, where the passphrase itself already is. A file without a salt yet (new or empty) is
// keyed with the passphrase and the engine draws the salt. Listing a library derives the keys
// of all its databases at once (remember_case_keys), many salts side by side in vector lanes.
namespace {
constexpr int kKdfRounds = 256000;
using PageKey = KdfKey;

// The keys derived in this run, for the passphrase they were derived with.
struct KeyStore {
  std::mutex mu;
  std::string keyed_with;
  std::map<KdfSalt, PageKey> keys;

  // The keys of the passphrase; a changed passphrase forgets the old ones. Under mu.
  std::map<KdfSalt, PageKey>& of(const std::string& passphrase) {
    if (keyed_with != passphrase) {
      keys.clear();
      keyed_with = passphrase;
    }
    return keys;
  }
};

KeyStore& key_store() {
  // Never destroyed: the start's key derivation may still be at work when the process ends.
  static auto* store = new KeyStore;
  return *store;
}

std::vector<KdfSalt> missing(const std::string& passphrase, std::span<const KdfSalt> salts) {
  KeyStore& store = key_store();
  std::lock_guard lock(store.mu);
  const auto& keys = store.of(passphrase);
  std::vector<KdfSalt> out;
  std::set<KdfSalt> seen;
  for (const KdfSalt& salt : salts) {
    if (!keys.contains(salt) && seen.insert(salt).second) out.push_back(salt);
  }
  return out;
}

// Derives the keys of the salts and remembers them, unless the passphrase changed meanwhile.
std::optional<std::vector<PageKey>> derive(const std::string& passphrase, std::span<const KdfSalt> salts) {
  auto derived = pbkdf2_sha512_keys(passphrase, salts, kKdfRounds);
  if (!derived) return std::nullopt;
  KeyStore& store = key_store();
  std::lock_guard lock(store.mu);
  if (store.keyed_with == passphrase) {
    if (store.keys.size() + salts.size() > 65536) store.keys.clear();
    for (size_t i = 0; i < salts.size(); ++i) store.keys.emplace(salts[i], (*derived)[i]);
  }
  return derived;
}

std::optional<PageKey> page_key(const std::string& passphrase, const KdfSalt& salt) {
  {
    KeyStore& store = key_store();
    std::lock_guard lock(store.mu);
    const auto& keys = store.of(passphrase);
    if (auto it = keys.find(salt); it != keys.end()) return it->second;
  }
  auto derived = derive(passphrase, std::span(&salt, 1));
  if (!derived) return std::nullopt;
  return derived->front();
}
}  // namespace

std::optional<KdfSalt> case_db_salt(const std::string& path) {
  auto file = open_regular_file(path);
  if (!file) return std::nullopt;
  KdfSalt salt{};
  const ssize_t n = ::pread(file->get(), salt.data(), salt.size(), 0);
  if (n != static_cast<ssize_t>(salt.size())) return std::nullopt;
  // A plain database begins with its format text, not a salt.
  static constexpr std::string_view kPlainHeader{"SQLite format 3\0", 16};
  if (std::string_view(reinterpret_cast<const char*>(salt.data()), salt.size()) == kPlainHeader) return std::nullopt;
  return salt;
}

std::vector<KdfSalt> case_keys_missing(std::span<const KdfSalt> salts) {
  return missing(case_db_passphrase(), salts);
}

void remember_case_keys(std::span<const KdfSalt> salts) {
  const std::string passphrase = case_db_passphrase();
  const auto todo = missing(passphrase, salts);
  if (!todo.empty()) (void)derive(passphrase, todo);
}

size_t case_key_group() { return kdf_lanes(); }

DbResult key_case_db(Sqlite& db, const std::string& path) {
  const std::string passphrase = case_db_passphrase();
  const auto salt = case_db_salt(path);
  const auto key = salt ? page_key(passphrase, *salt) : std::nullopt;
  if (!key) return db.key(passphrase);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string raw = "x'";
  for (unsigned char b : *key) {
    raw += kHex[b >> 4];
    raw += kHex[b & 15];
  }
  raw += '\'';
  auto r = db.key(raw);
  OPENSSL_cleanse(raw.data(), raw.size());
  return r;
}

std::string case_db_path(const std::string& case_dir) {
  const std::string dir = join_path(case_dir, "_database");
  std::string primary = join_path(dir, "case.db");
  if (is_regular_file(primary)) return primary;
  std::string legacy = join_path(dir, "案件.db");
  if (is_regular_file(legacy)) return legacy;
  return primary;
}

Result<Sqlite> open_case_db(const std::string& path, bool read_only) {
  const int flags = read_only ? SQLITE_OPEN_READONLY
                              : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  auto db = Sqlite::open(path, flags);
  if (!db) return fail_uncoded("打开案件库失败: " + db.error().detail);
  // Another connection may be writing the same file (the open case itself): wait for it.
  (void)sqlite3_busy_timeout(db->raw(), kCaseDbBusyMs);
  if (auto k = key_case_db(*db, path); !k) return fail_uncoded("设置案件库密钥失败: " + k.error().detail);
  return db;
}

}  // namespace qm
