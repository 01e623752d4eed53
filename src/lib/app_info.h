#pragma once
// Identity of the program as the page and the folders see it.
namespace qm {
inline constexpr const char* kProductName = "Quillmark";
inline constexpr const char* kAppVersion = "2.1.3";
inline constexpr const char* kHostVersion = "1.0.0";  //!< version of the window/bridge host
}  // namespace qm
