#pragma once

namespace qm {

//! The program: picks desktop or headless mode from the arguments and the environment,
//! assembles the application and serves until the process ends. Returns the exit status.
int run(int argc, char** argv);

}  // namespace qm
