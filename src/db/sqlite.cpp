/*
 * Wraps the SQLite C API so that failures can come back as Result values carrying message text.
 * Sqlite owns the connection and a map from SQL text to compiled statements, while Stmt is a
 * handle that either borrows from that map or owns its statement outright. A query goes from
 * prepare or prepare_once through the bind calls to step and then the column readers. Statements
 * must be gone before the connection closes: close finalizes the borrowed ones, and SQLite refuses
 * to close while owned ones remain.
 */
#include "db/sqlite.h"

#include <limits>

#include "platform/fs.h"

namespace qm {

Stmt& Stmt::operator=(Stmt&& o) noexcept {
  if (this != &o) {
    this->~Stmt();
    m_stmt = o.m_stmt;
    m_cached = o.m_cached;
    m_bind_error = std::move(o.m_bind_error);
    o.m_stmt = nullptr;
  }
  return *this;
}

// A borrowed statement belongs to the connection's cache, so it is only reset and unbound for the
// next prepare of the same SQL; finalizing it here would leave a dead pointer in the map. A
// moved-from or default Stmt holds null and has nothing to release.
Stmt::~Stmt() {
  if (!m_stmt) return;
  if (m_cached) {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
  } else {
    sqlite3_finalize(m_stmt);
  }
  m_stmt = nullptr;
}

Stmt& Stmt::bound(int rc) {
  // Keeps the first failure only: if index 9 is refused on a two-parameter statement, later binds
  // in the chain still run but cannot replace its message.
  if (rc != SQLITE_OK && !m_bind_error) {
    const char* msg = sqlite3_errstr(rc);
    m_bind_error = std::string("bind failed: ") + (msg ? msg : "unknown error");
  }
  return *this;
}

Stmt& Stmt::bind(int i, std::nullptr_t) { return bound(sqlite3_bind_null(m_stmt, i)); }
Stmt& Stmt::bind(int i, int64_t v) { return bound(sqlite3_bind_int64(m_stmt, i, v)); }
Stmt& Stmt::bind(int i, double v) { return bound(sqlite3_bind_double(m_stmt, i, v)); }
Stmt& Stmt::bind(int i, std::string_view v) {
  // A size above 2,147,483,647 could turn negative in the cast below, and SQLite takes a negative
  // length as "read up to the first NUL".
  if (v.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return bound(SQLITE_TOOBIG);
  // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's buffer may go away before
  // step.
  return bound(sqlite3_bind_text(m_stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
}
Stmt& Stmt::bind_blob(int i, std::string_view v) {
  if (v.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return bound(SQLITE_TOOBIG);
  return bound(sqlite3_bind_blob(m_stmt, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
}

Result<bool> Stmt::step() {
  if (m_bind_error) return fail_uncoded(*m_bind_error);
  const int rc = sqlite3_step(m_stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Stmt keeps no connection pointer, so the message is fetched through the connection that the
  // statement handle belongs to.
  return fail_uncoded(std::string(sqlite3_errmsg(sqlite3_db_handle(m_stmt))));
}

DbResult Stmt::run() {
  for (;;) {
    auto r = TRY(step());
    if (!r) return {};
  }
}

void Stmt::reset() {
  m_bind_error.reset();
  sqlite3_reset(m_stmt);
  // sqlite3_reset leaves bindings in place; without this call a parameter not bound again would
  // carry its old value into the next run instead of NULL.
  sqlite3_clear_bindings(m_stmt);
}

int Stmt::parameter_count() const { return m_stmt ? sqlite3_bind_parameter_count(m_stmt) : 0; }
int Stmt::column_count() const { return sqlite3_column_count(m_stmt); }
int Stmt::column_type(int col) const { return sqlite3_column_type(m_stmt, col); }
std::string_view Stmt::column_name(int col) const {
  const char* n = sqlite3_column_name(m_stmt, col);
  return n ? n : "";
}

namespace {
const char* type_name(int t) {
  switch (t) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}
}  // namespace

Result<int64_t> Stmt::get_int(int col) const {
  const int t = column_type(col);
  // Nothing is converted: text "7" in column 2, named "id", fails with "Invalid column type Text
  // at index: 2, name: id".
  if (t != SQLITE_INTEGER) {
    return fail_uncoded("Invalid column type " + std::string(type_name(t)) + " at index: " +
                           std::to_string(col) + ", name: " + std::string(column_name(col)));
  }
  return sqlite3_column_int64(m_stmt, col);
}

Result<double> Stmt::get_double(int col) const {
  const int t = column_type(col);
  // Integers pass too, since SQLite widens them: a stored 3 reads as 3.0.
  if (t == SQLITE_FLOAT || t == SQLITE_INTEGER) return sqlite3_column_double(m_stmt, col);
  return fail_uncoded("Invalid column type " + std::string(type_name(t)) + " at index: " +
                         std::to_string(col) + ", name: " + std::string(column_name(col)));
}

Result<std::string> Stmt::get_text(int col) const {
  const int t = column_type(col);
  if (t != SQLITE_TEXT) {
    return fail_uncoded("Invalid column type " + std::string(type_name(t)) + " at index: " +
                           std::to_string(col) + ", name: " + std::string(column_name(col)));
  }
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
  // The length is asked for after the text call and passed explicitly, so text holding NUL bytes
  // is copied whole.
  return std::string(p, static_cast<size_t>(sqlite3_column_bytes(m_stmt, col)));
}

// Only NULL gives none. Other storage classes go through SQLite's own conversion, so text "12abc"
// reads as 12 rather than failing as in get_int.
std::optional<int64_t> Stmt::opt_int(int col) const {
  if (column_type(col) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_int64(m_stmt, col);
}

std::optional<double> Stmt::opt_double(int col) const {
  if (column_type(col) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_double(m_stmt, col);
}

std::optional<std::string> Stmt::opt_text(int col) const {
  if (column_type(col) == SQLITE_NULL) return std::nullopt;
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, col));
  return std::string(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(m_stmt, col)));
}

// SQLite returns a null pointer for a zero-length blob as well as for NULL, so both read as an
// empty string; a caller that must tell them apart needs is_null.
std::string Stmt::blob(int col) const {
  const void* p = sqlite3_column_blob(m_stmt, col);
  const int n = sqlite3_column_bytes(m_stmt, col);
  return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
}

Sqlite::Sqlite(Sqlite&& o) noexcept : m_db(o.m_db), m_cache(std::move(o.m_cache)) {
  o.m_db = nullptr;
  // A moved-from map has unspecified contents, so it is cleared to leave the statements with one
  // owner.
  o.m_cache.clear();
}

Sqlite& Sqlite::operator=(Sqlite&& o) noexcept {
  if (this != &o) {
    (void)close();
    m_db = o.m_db;
    m_cache = std::move(o.m_cache);
    o.m_db = nullptr;
    o.m_cache.clear();
  }
  return *this;
}

Sqlite::~Sqlite() { (void)close(); }

Result<Sqlite> Sqlite::open(const std::string& path, int flags) {
  // A name the engine might read as a URI could carry its own parameters (another VFS, a
  // read-only or shared-cache mode); case folders never begin this way.
  if (path.starts_with("file:")) return fail_uncoded("refusing a database name that reads as a URI: " + path);
  // The engine would wait for ever on a pipe put where a database belongs.
  if (is_special_file(path)) return fail_uncoded(os_error_text(kNotRegularFile));
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags & ~SQLITE_OPEN_URI, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open can still hand back a connection. Its message is copied first, because the
    // text belongs to the handle, which must then be closed.
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return fail_uncoded(msg);
  }
  sqlite3_extended_result_codes(db, 0);
  return Sqlite(db);
}

DbResult Sqlite::key(std::string_view passphrase) {
  const int rc = sqlite3_key_v2(m_db, "main", passphrase.data(), static_cast<int>(passphrase.size()));
  if (rc != SQLITE_OK) return fail_uncoded(errmsg());
  return {};
}

DbResult Sqlite::pragma(std::string_view name, std::string_view value) {
  std::string sql = "PRAGMA " + std::string(name) + "='";
  for (char c : value) {
    sql += c;
    if (c == '\'') sql += '\'';
  }
  sql += "'";
  auto st = TRY(prepare_once(sql));
  return st.run();
}

DbResult Sqlite::exec(std::string_view sql) {
  const std::string text(sql);
  char* err = nullptr;
  if (sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string msg = err ? err : errmsg();
    sqlite3_free(err);
    return fail_uncoded(msg);
  }
  return {};
}

// The map keeps ownership of what it compiles and the returned Stmt borrows it. A statement counts
// as busy once it has been stepped and neither finished nor reset, as when a loop over rows
// prepares the same SQL inside itself; sharing it there would disturb the outer loop.
Result<Stmt> Sqlite::prepare(std::string_view sql) {
  std::string key(sql);
  if (auto it = m_cache.find(key); it != m_cache.end()) {
    // A cached statement may still be in use by an outer Stmt; then prepare a fresh one.
    if (!sqlite3_stmt_busy(it->second)) return Stmt(it->second, true);
    return prepare_once(sql);
  }
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(m_db, key.c_str(), static_cast<int>(key.size()), &s, nullptr) != SQLITE_OK) {
    return fail_uncoded(errmsg());
  }
  m_cache.emplace(std::move(key), s);
  return Stmt(s, true);
}

Result<Stmt> Sqlite::prepare_once(std::string_view sql) {
  sqlite3_stmt* s = nullptr;
  // The size is passed because a string_view need not end in NUL. Only the first statement of the
  // text is compiled; scripts go through exec.
  if (sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &s, nullptr) != SQLITE_OK) {
    return fail_uncoded(errmsg());
  }
  return Stmt(s, false);
}

Result<std::optional<std::string>> Sqlite::query_text(std::string_view sql) {
  auto st = TRY(prepare_once(sql));
  auto row = TRY(st.step());
  if (!row) return std::optional<std::string>();
  // opt_text copies the value, so the result outlives the statement finalized on return. A missing
  // row and a NULL value both answer none.
  return st.opt_text(0);
}

Result<std::optional<int64_t>> Sqlite::query_int(std::string_view sql) {
  auto st = TRY(prepare_once(sql));
  auto row = TRY(st.step());
  if (!row) return std::optional<int64_t>();
  return st.opt_int(0);
}

int64_t Sqlite::last_insert_rowid() const { return sqlite3_last_insert_rowid(m_db); }
int64_t Sqlite::changes() const { return sqlite3_changes64(m_db); }
std::string Sqlite::errmsg() const { return m_db ? sqlite3_errmsg(m_db) : "database is closed"; }

void Sqlite::finalize_cache() {
  for (auto& [sql, s] : m_cache) sqlite3_finalize(s);
  m_cache.clear();
}

DbResult Sqlite::close() {
  if (!m_db) return {};
  // Must come before sqlite3_close, which refuses while statements are unfinalized. If it still
  // refuses, m_db stays set and close can be called again.
  finalize_cache();
  if (sqlite3_close(m_db) != SQLITE_OK) {
    std::string msg = errmsg();
    return fail_uncoded(msg);
  }
  m_db = nullptr;
  return {};
}

Transaction::~Transaction() {
  // Runs also after a failed COMMIT, since commit clears m_open only on success. The Sqlite is
  // held by reference and must outlive this object.
  if (m_open) (void)m_db.exec("ROLLBACK");
}

DbResult Transaction::begin() {
  auto r = m_db.exec("BEGIN DEFERRED");
  if (r) m_open = true;
  return r;
}

DbResult Transaction::commit() {
  auto r = m_db.exec("COMMIT");
  if (r) m_open = false;
  return r;
}

// For example, 50%_a becomes 50\%\_a. The query must say ESCAPE '\', as SQLite's LIKE has no
// default escape character.
std::string like_literal(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace qm
