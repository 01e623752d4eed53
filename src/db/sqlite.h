#pragma once
// A thin owner of a SQLCipher connection and its prepared statements. Errors are the
// database library's message texts as uncoded AppErrors (lib/result.h); the command that reports
// one gives it its code.
#include <sqlite3.h>

#include <cstdint>
#include "lib/result.h"
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qm {

using DbResult = Result<void>;

class Stmt {
 public:
  Stmt() = default;
  Stmt(sqlite3_stmt* s, bool cached) : m_stmt(s), m_cached(cached) {}
  Stmt(Stmt&& o) noexcept : m_stmt(o.m_stmt), m_cached(o.m_cached), m_bind_error(std::move(o.m_bind_error)) {
    o.m_stmt = nullptr;
  }
  Stmt& operator=(Stmt&& o) noexcept;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt();

  //! Binds by 1-based index. std::nullopt and nullptr bind NULL. A bind that SQLite refuses
  //! (index out of range, value too big) is kept, and the next step answers it unrun.
  Stmt& bind(int i, std::nullptr_t);
  Stmt& bind(int i, int64_t v);
  Stmt& bind(int i, int v) { return bind(i, static_cast<int64_t>(v)); }
  Stmt& bind(int i, double v);
  Stmt& bind(int i, bool v) { return bind(i, static_cast<int64_t>(v ? 1 : 0)); }
  Stmt& bind(int i, std::string_view v);
  Stmt& bind(int i, const std::string& v) { return bind(i, std::string_view(v)); }
  Stmt& bind(int i, const char* v) { return bind(i, std::string_view(v)); }
  Stmt& bind_blob(int i, std::string_view bytes);
  template <class T>
  Stmt& bind(int i, const std::optional<T>& v) {
    return v ? bind(i, *v) : bind(i, nullptr);
  }

  //! Steps once: true when a row is ready, false when done; the error text on failure.
  [[nodiscard]] Result<bool> step();
  //! Steps to the end, ignoring rows.
  [[nodiscard]] DbResult run();
  //! Makes the statement ready to run again with new bindings (a kept bind failure goes too).
  void reset();
  //! Steps through every row, calling fn(*this) (which answers a DbResult) for each; the
  //! first failure of a step or of fn ends it.
  template <class Fn>
  [[nodiscard]] DbResult each(Fn&& fn) {
    for (;;) {
      auto row = TRY(step());
      if (!row) return {};
      if (auto r = fn(*this); !r) return r;
    }
  }

  //! The largest parameter index the statement names.
  int parameter_count() const;
  int column_count() const;
  int column_type(int col) const;
  bool is_null(int col) const { return column_type(col) == SQLITE_NULL; }
  std::string_view column_name(int col) const;
  // Strict readers: a NULL or another storage class is an error.
  [[nodiscard]] Result<int64_t> get_int(int col) const;
  [[nodiscard]] Result<double> get_double(int col) const;
  [[nodiscard]] Result<std::string> get_text(int col) const;
  // Lenient readers for nullable columns.
  std::optional<int64_t> opt_int(int col) const;
  std::optional<double> opt_double(int col) const;
  std::optional<std::string> opt_text(int col) const;
  std::string blob(int col) const;

  sqlite3_stmt* raw() const { return m_stmt; }

 private:
  Stmt& bound(int rc);
  sqlite3_stmt* m_stmt = nullptr;
  bool m_cached = false;
  std::optional<std::string> m_bind_error;  //!< the first refused bind since the last reset
};

class Sqlite {
 public:
  Sqlite() = default;
  Sqlite(Sqlite&& o) noexcept;
  Sqlite& operator=(Sqlite&& o) noexcept;
  Sqlite(const Sqlite&) = delete;
  Sqlite& operator=(const Sqlite&) = delete;
  ~Sqlite();

  //! Opens a database file (never as a URI: the URI flag is dropped and a path beginning
  //! "file:" is refused). flags are SQLITE_OPEN_* values.
  [[nodiscard]] static Result<Sqlite> open(const std::string& path, int flags);
  //! Keys the connection (sqlite3_key_v2 on the main database).
  [[nodiscard]] DbResult key(std::string_view passphrase);
  //! Sets a pragma as "PRAGMA name='value'" and steps through any rows it answers.
  [[nodiscard]] DbResult pragma(std::string_view name, std::string_view value);
  //! Runs a script of one or more statements.
  [[nodiscard]] DbResult exec(std::string_view sql);
  //! Prepares through the per-connection cache: the same SQL text reuses its statement.
  [[nodiscard]] Result<Stmt> prepare(std::string_view sql);
  //! Prepares without caching (one-off statements, PRAGMAs).
  [[nodiscard]] Result<Stmt> prepare_once(std::string_view sql);
  //! The first column of the first row of a query as text, or none.
  [[nodiscard]] Result<std::optional<std::string>> query_text(std::string_view sql);
  [[nodiscard]] Result<std::optional<int64_t>> query_int(std::string_view sql);
  int64_t last_insert_rowid() const;
  int64_t changes() const;
  std::string errmsg() const;
  sqlite3* raw() const { return m_db; }
  //! Closes; the error text when the library refuses.
  [[nodiscard]] DbResult close();

 private:
  explicit Sqlite(sqlite3* db) : m_db(db) {}
  void finalize_cache();
  sqlite3* m_db = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> m_cache;
};

//! A deferred transaction that rolls back unless committed.
class Transaction {
 public:
  explicit Transaction(Sqlite& db) : m_db(db) {}
  ~Transaction();
  [[nodiscard]] DbResult begin();
  [[nodiscard]] DbResult commit();

 private:
  Sqlite& m_db;
  bool m_open = false;
};

//! The text as a LIKE pattern that matches it literally under ESCAPE '\': a backslash, "%"
//! and "_" each take the escape character.
std::string like_literal(std::string_view text);

}  // namespace qm
