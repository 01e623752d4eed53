#pragma once
// One description per record: each field's member, its key in the page's JSON, its column and
// how it is stored. The JSON reading and writing (commands/db/record_json.h) and the rows'
// column lists, reading and binding (db/record_rows.h) are made by walking it, so a field is
// added to a record in its description (beside the struct) and its migration only.
#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace qm::rec {

enum Flag : unsigned {
  kPath = 1u << 0,       //!< a text naming a file or folder: no NUL byte on the wire
  kJsonText = 1u << 1,   //!< optional text holding compact JSON; a JSON value on the wire
  kReadOnly = 1u << 2,   //!< read from the row (an expression, or a column its own command writes), never saved
  kDefaulted = 1u << 3,  //!< may be missing on the wire or NULL in the row: the member's default then
  kIfSet = 1u << 4,      //!< written only when set, and not part of the array form (such fields come last)
  kCheckOnly = 1u << 5,  //!< checked on reading but not read (a list that a whole save never writes)
  kNullable = 1u << 6,   //!< a JSON-valued member that may also be missing on the wire; its null is a NULL column
};

template <class R, class M>
struct Field {
  using Member = M;
  M R::*member;
  std::string_view key;     //!< the JSON key
  std::string_view column;  //!< the column; an SQL expression for kReadOnly; empty: not in the row
  unsigned flags = 0;
  int position = -1;  //!< the column's place in the record's select list; -1: after those placed, in order
  constexpr bool has(unsigned f) const { return (flags & f) != 0; }
  //! The field with its column at place n of the select list (whose order the reads' error
  //! texts show), where that order differs from the JSON's.
  constexpr Field at(int n) const {
    Field f = *this;
    f.position = n;
    return f;
  }
};

template <class R, class M>
constexpr Field<R, M> field(M R::*member, std::string_view key, std::string_view column = {}, unsigned flags = 0) {
  return {member, key, column, flags, -1};
}

//! Specialised beside each record: `name` (the record's name in reader messages), `table`
//! (its table, or empty) and `fields` (a tuple of Field, in the JSON's key order).
template <class R>
struct Record;

//! A type with a description (a list of them is a list of records; any other list holds
//! plain values).
template <class T>
concept described = requires { Record<T>::fields; };

//! Calls f with each field of R in order.
template <class R, class F>
constexpr void for_each_field(F&& f) {
  std::apply([&](const auto&... x) { (f(x), ...); }, Record<R>::fields);
}

template <class R>
inline constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(Record<R>::fields)>>;

//! The type an optional member holds, or the member's own type.
template <class M>
struct value_of {
  using type = M;
  static constexpr bool optional = false;
};
template <class T>
struct value_of<std::optional<T>> {
  using type = T;
  static constexpr bool optional = true;
};

//! A list member (the record's children, which have rows of their own).
template <class T>
struct vector_of {
  static constexpr bool is = false;
};
template <class T>
struct vector_of<std::vector<T>> {
  static constexpr bool is = true;
  using element = T;
};

}  // namespace qm::rec
