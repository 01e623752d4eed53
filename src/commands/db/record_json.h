#pragma once
// A record's JSON form, made from its description (db/record.h): the reader's field table
// (kinds and presence follow from the members' types and flags) and the reading of an object or
// array; the writing is ipc/record_write.h's.
#include <array>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/record.h"
#include "db/repo/json_fields.h"
#include "db/row_reader.h"
#include "ipc/record_reader.h"
#include "ipc/record_write.h"
#include "lib/app_error.h"

namespace qm::rec {

namespace json_detail {

template <class R>
std::optional<std::string> check_element(const json& v);

template <class M>
constexpr FieldSpec spec_of(std::string_view key, unsigned flags) {
  using V = typename value_of<M>::type;
  FieldSpec s{key, FieldKind::Text, value_of<M>::optional ? Presence::Nullable : Presence::Required, nullptr};
  if (flags & kDefaulted) s.presence = Presence::Defaulted;
  if (flags & (kNullable | kIfSet)) s.presence = Presence::Nullable;
  if (flags & kJsonText) {
    s.kind = FieldKind::Json;
    s.presence = Presence::Nullable;
  } else if constexpr (std::is_same_v<V, std::string>) {
    s.kind = (flags & kPath) ? FieldKind::Path : FieldKind::Text;
  } else if constexpr (std::is_integral_v<V> && !std::is_same_v<V, bool>) {
    s.kind = FieldKind::Int;
  } else if constexpr (std::is_same_v<V, double>) {
    s.kind = FieldKind::Float;
  } else if constexpr (std::is_same_v<V, bool>) {
    s.kind = FieldKind::Bool;
  } else if constexpr (std::is_same_v<V, json>) {
    s.kind = FieldKind::Json;
  } else if constexpr (vector_of<V>::is) {
    s.kind = FieldKind::List;
    if constexpr (described<typename vector_of<V>::element>) s.element = &check_element<typename vector_of<V>::element>;
  } else {
    static_assert(sizeof(V) == 0, "a member type the JSON form cannot hold");
  }
  return s;
}

template <class R>
constexpr std::array<FieldSpec, field_count<R>> make_specs() {
  return std::apply([](const auto&... f) {
    return std::array<FieldSpec, field_count<R>>{spec_of<typename std::remove_cvref_t<decltype(f)>::Member>(f.key, f.flags)...};
  }, Record<R>::fields);
}

template <class R>
constexpr std::size_t array_length() {
  std::size_t n = 0;
  for_each_field<R>([&](const auto& f) { n += f.has(kIfSet) ? 0 : 1; });
  return n;
}

}  // namespace json_detail

//! The reader's field table of R, for read_record and check_record.
template <class R>
inline constexpr std::array<FieldSpec, field_count<R>> kSpecs = json_detail::make_specs<R>();

//! The fields of R's array form: those not written only when set (which come last).
template <class R>
constexpr std::span<const FieldSpec> array_specs() {
  return std::span<const FieldSpec>(kSpecs<R>.data(), json_detail::array_length<R>());
}

//! The reader's message when v does not read as R; none when it does.
template <class R>
std::optional<std::string> check(const json& v) {
  return check_record(v, Record<R>::name, v.is_array() ? array_specs<R>() : std::span<const FieldSpec>(kSpecs<R>));
}

//! R from the page's object (unknown keys ignored) or array of its values in order.
template <class R>
[[nodiscard]] std::expected<R, std::string> from_json(const json& v) {
  auto o = read_record(v, Record<R>::name, v.is_array() ? array_specs<R>() : std::span<const FieldSpec>(kSpecs<R>));
  if (!o) return std::unexpected(o.error());
  R out;
  std::optional<std::string> failed;
  for_each_field<R>([&](const auto& f) {
    if (failed || f.has(kCheckOnly)) return;
    const auto it = o->find(std::string(f.key));
    if (it == o->end()) return;  // not part of the array form
    const json& x = *it;
    if (x.is_null() && f.has(kDefaulted)) return;  // the member's default
    using M = typename std::remove_cvref_t<decltype(f)>::Member;
    if constexpr (vector_of<M>::is) {
      using E = typename vector_of<M>::element;
      if constexpr (!described<E>) {
        out.*f.member = x.get<M>();
      } else {
        for (const auto& e : x) {
          auto item = from_json<E>(e);
          if (!item) {
            failed = item.error();
            return;
          }
          (out.*f.member).push_back(std::move(*item));
        }
      }
    } else if constexpr (std::is_same_v<M, json>) {
      out.*f.member = x;
    } else if constexpr (value_of<M>::optional) {
      if (x.is_null()) return;
      if constexpr (std::is_same_v<M, std::optional<std::string>>) {
        if (f.has(kJsonText)) {
          out.*f.member = jf::compact(x);
          return;
        }
      }
      out.*f.member = x.get<typename value_of<M>::type>();
    } else {
      out.*f.member = x.get<M>();
    }
  });
  if (failed) return std::unexpected(*failed);
  return out;
}

//! A JSON array whose elements read as R.
template <class R>
[[nodiscard]] std::expected<std::vector<R>, std::string> list_from_json(const json& v) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<R> out;
  out.reserve(v.size());
  for (const auto& item : v) {
    auto r = from_json<R>(item);
    if (!r) return std::unexpected(r.error());
    out.push_back(std::move(*r));
  }
  return out;
}

template <class R>
std::optional<std::string> json_detail::check_element(const json& v) {
  return check<R>(v);
}

}  // namespace qm::rec
