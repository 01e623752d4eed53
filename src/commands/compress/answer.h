#pragma once
// The answer both compressions give about the file they wrote.
#include <cstdint>
#include <string>

#include "lib/app_error.h"

namespace qm::compress {

//! Members in this order: head's, out_path, original_bytes, compressed_bytes, tail's, then
//! saved_percent (the share of the original saved, 0 for an empty original).
inline json compression_answer(json head, const std::string& out_path, uint64_t original_bytes,
                               uint64_t compressed_bytes, const json& tail) {
  json result = head.is_object() ? std::move(head) : json::object();
  result["out_path"] = out_path;
  result["original_bytes"] = original_bytes;
  result["compressed_bytes"] = compressed_bytes;
  for (const auto& [key, value] : tail.items()) result[key] = value;
  result["saved_percent"] =
      original_bytes == 0 ? 0.0 : (1.0 - static_cast<double>(compressed_bytes) / original_bytes) * 100.0;
  return result;
}

}  // namespace qm::compress
