#pragma once
// A described record's JSON object (db/record.h), keys in the description's order; what a
// command answers is written with it. A number that is not finite is written as null.
#include <cmath>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "db/record.h"
#include "db/row_reader.h"
#include "lib/app_error.h"

namespace qm::rec {

template <class R>
json to_json_of(const R& r);

namespace json_detail {

inline json number(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }

template <class M>
json write_member(const M& m, unsigned flags) {
  using V = typename value_of<M>::type;
  if constexpr (value_of<M>::optional) {
    if (!m) return json(nullptr);
    if constexpr (std::is_same_v<V, std::string>) {
      if (flags & kJsonText) return json_or_null(*m);
    }
    return write_member<V>(*m, flags);
  } else if constexpr (std::is_same_v<M, double>) {
    return number(m);
  } else if constexpr (vector_of<M>::is) {
    json a = json::array();
    auto& list = a.get_ref<json::array_t&>();
    list.reserve(m.size());
    for (const auto& e : m) {
      if constexpr (described<typename vector_of<M>::element>) list.push_back(to_json_of(e));
      else list.push_back(json(e));
    }
    return a;
  } else {
    return json(m);
  }
}

}  // namespace json_detail

//! R's object, keys in the description's order; kIfSet fields only when set.
template <class R>
json to_json_of(const R& r) {
  json o = json::object();
  auto& m = o.get_ref<json::object_t&>();
  for_each_field<R>([&](const auto& f) {
    if constexpr (value_of<typename std::remove_cvref_t<decltype(f)>::Member>::optional) {
      if (f.has(kIfSet) && !(r.*f.member)) return;
    }
    m.emplace(std::string(f.key), json_detail::write_member(r.*f.member, f.flags));
  });
  return o;
}

//! A list of R as a JSON array of their objects.
template <class R>
json list_to_json(const std::vector<R>& rows) {
  json a = json::array();
  auto& list = a.get_ref<json::array_t&>();
  list.reserve(rows.size());
  for (const auto& r : rows) list.push_back(to_json_of(r));
  return a;
}

}  // namespace qm::rec
