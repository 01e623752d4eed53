#pragma once
// A record's rows, made from its description (db/record.h): the select list, the reading of
// one row, the columns a save writes and their binding.
#include <array>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "db/record.h"
#include "db/repo/json_fields.h"
#include "db/row_reader.h"
#include "db/sqlite.h"

namespace qm::rec {

namespace rows_detail {

template <class M>
void read_member(RowReader& r, int col, M& m, bool defaulted) {
  if constexpr (std::is_same_v<M, std::string>) {
    if (defaulted) {
      if (auto v = r.opt_text(col)) m = std::move(*v);
    } else {
      m = r.text(col);
    }
  } else if constexpr (std::is_same_v<M, int64_t>) {
    m = r.integer(col);
  } else if constexpr (std::is_same_v<M, double>) {
    m = r.real(col);
  } else if constexpr (std::is_same_v<M, bool>) {
    m = r.flag(col);
  } else if constexpr (std::is_same_v<M, std::optional<std::string>>) {
    m = r.opt_text(col);
  } else if constexpr (std::is_same_v<M, std::optional<int64_t>>) {
    m = r.opt_int(col);
  } else if constexpr (std::is_same_v<M, std::optional<double>>) {
    m = r.opt_real(col);
  } else if constexpr (std::is_same_v<M, std::optional<bool>>) {
    m = r.opt_flag(col);
  } else if constexpr (std::is_same_v<M, json>) {
    m = r.json_value(col);
  } else if constexpr (vector_of<M>::is) {
    (void)r, (void)col, (void)m;  // never reached: a list has no column
  } else {
    static_assert(sizeof(M) == 0, "a member type rows cannot hold");
  }
}

//! Binds one saved member: a JSON value as its compact text (a kNullable one's null, and an
//! absent optional value, as NULL).
template <class M>
void bind_member(Stmt& st, int i, const M& m, unsigned flags) {
  if constexpr (std::is_same_v<M, json>) {
    if ((flags & kNullable) && m.is_null()) {
      st.bind(i, nullptr);
    } else {
      st.bind(i, jf::compact(m));
    }
  } else if constexpr (std::is_same_v<M, std::optional<json>>) {
    if (m) {
      st.bind(i, jf::compact(*m));
    } else {
      st.bind(i, nullptr);
    }
  } else {
    st.bind(i, m);
  }
}

inline bool contains(std::initializer_list<std::string_view> names, std::string_view name) {
  for (auto n : names) {
    if (n == name) return true;
  }
  return false;
}

inline bool is_expression(std::string_view column) { return column.find_first_of("( ") != std::string_view::npos; }

//! The expression with every "<table>." written "<alias>." (none when alias is empty).
inline std::string qualified(std::string_view text, std::string_view table, std::string_view alias) {
  const std::string from = std::string(table) + ".";
  const std::string to = alias.empty() ? std::string() : std::string(alias) + ".";
  std::string out;
  size_t i = 0;
  for (size_t at; (at = text.find(from, i)) != std::string_view::npos; i = at + from.size()) {
    out.append(text.substr(i, at - i)).append(to);
  }
  out.append(text.substr(i));
  return out;
}

//! For each field of R, the index of its column in the select list; -1 for a field without one.
template <class R>
const std::array<int, field_count<R>>& column_index() {
  static const std::array<int, field_count<R>> index = [] {
    std::array<long, field_count<R>> order{};
    int i = 0;
    for_each_field<R>([&](const auto& f) {
      order[i] = f.column.empty() ? -1 : f.position >= 0 ? f.position : 1'000'000L + i;
      ++i;
    });
    std::array<int, field_count<R>> out{};
    for (size_t a = 0; a < order.size(); ++a) {
      out[a] = -1;
      if (order[a] < 0) continue;
      out[a] = 0;
      for (long b : order) out[a] += (b >= 0 && b < order[a]) ? 1 : 0;
    }
    return out;
  }();
  return index;
}

}  // namespace rows_detail

//! The columns of R's row in the description's order, for a statement that reads the table as
//! `alias` (the table's own name, another alias, or empty for bare names). Expressions are
//! written with "<table>." and take the alias too.
template <class R>
std::string select_list(std::string_view alias) {
  std::array<std::string, field_count<R>> columns;
  int i = 0;
  for_each_field<R>([&](const auto& f) {
    const int at = rows_detail::column_index<R>()[i++];
    if (at < 0) return;
    std::string& out = columns[at];
    if (rows_detail::is_expression(f.column)) {
      out = rows_detail::qualified(f.column, Record<R>::table, alias);
    } else {
      if (!alias.empty()) out.append(alias).append(".");
      out += f.column;
    }
  });
  std::string out;
  for (const auto& c : columns) {
    if (c.empty()) continue;
    if (!out.empty()) out += ',';
    out += c;
  }
  return out;
}

//! One row selected with select_list<R>; the access layer's type error when a column holds
//! another storage class. Members without a column keep their defaults.
template <class R>
[[nodiscard]] Result<R> from_row(const Stmt& st) {
  RowReader r(st);
  R out;
  int i = 0;
  for_each_field<R>([&](const auto& f) {
    const int col = rows_detail::column_index<R>()[i++];
    if (col >= 0) rows_detail::read_member(r, col, out.*f.member, f.has(kDefaulted));
  });
  TRY(r.status());
  return out;
}

//! True when a save writes the field's column.
template <class F>
constexpr bool saved(const F& f) {
  return !f.column.empty() && !f.has(kReadOnly);
}

//! "<verb> <table> (<saved columns>) VALUES (?1..)", e.g. verb "INSERT OR IGNORE INTO".
template <class R>
std::string insert_sql(std::string_view verb) {
  std::string cols, values;
  int n = 0;
  for_each_field<R>([&](const auto& f) {
    if (!saved(f)) return;
    if (n++ > 0) {
      cols += ',';
      values += ',';
    }
    cols += f.column;
    values += "?" + std::to_string(n);
  });
  return std::string(verb) + " " + std::string(Record<R>::table) + " (" + cols + ") VALUES (" + values + ")";
}

//! "UPDATE <table> SET <column>=?n,... WHERE <key>=?k AND ..." over the saved columns but the
//! keys and those named in `kept`, each ?n its place in bind_saved's order. A key that a save
//! does not write (a row id the table gives) takes the parameter after the saved columns, the
//! one bind_saved answers.
template <class R>
std::string update_sql(std::initializer_list<std::string_view> keys, std::initializer_list<std::string_view> kept) {
  std::string sets, where;
  std::vector<std::string_view> unsaved(keys);
  const auto add_key = [&](std::string_view column, int param) {
    if (!where.empty()) where += " AND ";
    where.append(column).append("=?").append(std::to_string(param));
  };
  int n = 0;
  for_each_field<R>([&](const auto& f) {
    if (!saved(f)) return;
    const int param = ++n;
    if (rows_detail::contains(keys, f.column)) {
      add_key(f.column, param);
      std::erase(unsaved, f.column);
      return;
    }
    if (rows_detail::contains(kept, f.column)) return;
    if (!sets.empty()) sets += ',';
    sets.append(f.column).append("=?").append(std::to_string(param));
  });
  for (auto k : unsaved) add_key(k, ++n);
  return "UPDATE " + std::string(Record<R>::table) + " SET " + sets + " WHERE " + where;
}

template <class R>
std::string update_sql(std::string_view key, std::initializer_list<std::string_view> kept) {
  return update_sql<R>({key}, kept);
}

//! "INSERT INTO <table> (<saved columns>) VALUES (?1..) ON CONFLICT(<conflict>) [WHERE <where>]
//! DO UPDATE SET" every saved column but those named in `kept` (which names the conflict's own
//! columns too); `where` names a partial index's condition.
template <class R>
std::string upsert_sql(std::string_view conflict, std::initializer_list<std::string_view> kept,
                       std::string_view where = {}) {
  std::string sets;
  for_each_field<R>([&](const auto& f) {
    if (!saved(f) || rows_detail::contains(kept, f.column)) return;
    if (!sets.empty()) sets += ',';
    sets.append(f.column).append("=excluded.").append(f.column);
  });
  std::string target = " ON CONFLICT(" + std::string(conflict) + ")";
  if (!where.empty()) target.append(" WHERE ").append(where);
  return insert_sql<R>("INSERT INTO") + target + " DO UPDATE SET " + sets;
}

//! "UPDATE <table> SET <column>=COALESCE(?n, <column>),...,<stamp>=?m WHERE <key>=?k" for a
//! patch record (optional members): a member left out keeps the stored value. bind_saved binds
//! the members from ?1; the caller binds `stamp` and then `key` after them.
template <class R>
std::string patch_sql(std::string_view stamp, std::string_view key) {
  std::string sets;
  int n = 0;
  for_each_field<R>([&](const auto& f) {
    if (!saved(f)) return;
    if (!sets.empty()) sets += ',';
    sets.append(f.column).append("=COALESCE(?").append(std::to_string(++n)).append(", ").append(f.column).append(")");
  });
  sets.append(",").append(stamp).append("=?").append(std::to_string(n + 1));
  return "UPDATE " + std::string(Record<R>::table) + " SET " + sets + " WHERE " + std::string(key) + "=?" +
         std::to_string(n + 2);
}

//! The parameter a saved column takes in bind_saved's order; 0 for a column a save does not write.
template <class R>
int saved_param(std::string_view column) {
  int n = 0, at = 0;
  for_each_field<R>([&](const auto& f) {
    if (!saved(f)) return;
    ++n;
    if (f.column == column) at = n;
  });
  return at;
}

//! Binds the saved columns of r from ?1 in insert_sql's order (those past the statement's last
//! parameter, as an update that keeps its last columns has, stay unbound); answers the
//! parameter after them.
template <class R>
int bind_saved(Stmt& st, const R& r) {
  const int last = st.parameter_count();
  int i = 1;
  for_each_field<R>([&](const auto& f) {
    if constexpr (!vector_of<typename std::remove_cvref_t<decltype(f)>::Member>::is) {
      if (!saved(f)) return;
      if (i <= last) rows_detail::bind_member(st, i, r.*f.member, f.flags);
      ++i;
    }
  });
  return i;
}

}  // namespace qm::rec
