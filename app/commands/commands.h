#pragma once

#include <optional>

// The command-line forms of Vintrel系统. Each works on the program folder's database and
// settings without a window, reads in read-only transactions (so it works while the program
// itself runs), and ends with 0, or with one line on standard error and 2.
namespace Commands {

// Runs the command the first argument names and gives its exit code; nothing when the arguments
// name no command (the program then starts as usual). Creates the application object itself,
// so it is called before anything else in main.
std::optional<int> runIfCommand(int argc, char **argv);

} // namespace Commands
