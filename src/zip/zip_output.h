#pragma once
// A package written whole or not at all: entries go to a hidden temporary file in the
// output's folder, which replaces the output only when the archive is complete.
#include <expected>
#include <memory>
#include <string>

#include "zip/zip_writer.h"

namespace qm::zip {

class Output {
 public:
  //! Creates the temporary file beside out_path; the error is the errno.
  [[nodiscard]] static std::expected<Output, int> create(const std::string& out_path);
  Output(Output&& o) noexcept;
  Output& operator=(Output&&) = delete;
  Output(const Output&) = delete;
  ~Output();  //!< removes the temporary file unless committed

  Writer& writer() { return *m_writer; }
  //! Finishes the archive, syncs it and renames it over the output.
  [[nodiscard]] std::expected<void, std::string> commit();

 private:
  Output() = default;
  int m_fd = -1;
  std::string m_tmp, m_path;
  std::unique_ptr<Writer> m_writer;
};

}  // namespace qm::zip
