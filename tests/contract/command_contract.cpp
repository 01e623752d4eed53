// Prints which of the command names on standard input (one a line) the program does not
// answer: names that are neither a row of its command table nor a built-in command granted
// to one of its windows. page_commands.mjs asks it about every name the page uses.
#include <iostream>
#include <string>
#include <string_view>
#include <unordered_set>

#include "ipc/command.h"
#include "app/builtin.h"

int main() {
  std::unordered_set<std::string_view> table;
  for (const auto& row : qm::command_table()) table.insert(row.name);
  std::string name;
  while (std::getline(std::cin, name)) {
    const bool answered = qm::is_builtin_command(name)
                              ? qm::builtin_granted(name, "main") || qm::builtin_granted(name, "viewer")
                              : table.contains(name);
    if (!answered) std::cout << name << '\n';
  }
  return 0;
}
