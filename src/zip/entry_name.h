#pragma once
// Entry names a package may hold: nothing that an unpacking program would place outside its
// folder, or read differently on another system.
#include <string>
#include <string_view>

namespace qm::zip {

//! False for an empty name, one that starts with "/" or a drive ("C:"), holds a ".." segment,
//! a backslash or a NUL byte.
bool is_safe_entry_name(std::string_view name);
//! The name for a message: control bytes and backslashes written as \xNN.
std::string printable_entry_name(std::string_view name);

}  // namespace qm::zip
