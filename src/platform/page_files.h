#pragma once
// The page's build output, stored in the program Brotli-compressed and looked up by path.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

struct PageFile {
  const char* key;  //!< "/index.html", "/assets/index-1a2b3c4d.js", ...
  const unsigned char* data;
  size_t size;
};

extern const PageFile kPageFiles[];
extern const size_t kPageFileCount;

struct PageResponse {
  std::string key;  //!< the stored file that answers
  std::string body;  //!< decompressed bytes
  std::string content_type;
};

//! Answers a request path of the page scheme: query and fragment dropped, one trailing "/"
//! removed, percent-escapes decoded; then the key, key+".html", key+"/index.html" and finally
//! "/index.html". None only when even the entry document is missing.
std::optional<PageResponse> lookup_page_file(std::string_view request_path);
//! The content type of a file name by its extension.
std::string content_type_for(std::string_view name);
//! Percent-decodes text; an invalid sequence becomes U+FFFD.
std::string percent_decode(std::string_view s);

}  // namespace qm
