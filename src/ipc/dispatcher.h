#pragma once
// Routes a page call to its command by exact name.
#include "ipc/invoke.h"

namespace qm {

struct App;
struct CommandSpec;

//! Hands the call to its command and returns true; false (message untouched) for a name
//! that is not a command. The answer always goes through the message's responder.
bool dispatch_command(App& app, InvokeMessage& msg);
//! The table row of a command name, or null.
const CommandSpec* find_command(std::string_view name);

}  // namespace qm
