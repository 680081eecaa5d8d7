// What the bad-input tests share: runs of the programs in a work directory
// (as a user who is not root where permissions must count), and the wait
// for the menu.
#pragma once

#include "menu_screen.hh"
#include "pty_mode.hh"
#include "pty_session.hh"
#include "work_dir.hh"

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace daxi::test {

namespace fs = std::filesystem;

// argv run as the unprivileged user nobody when the tests run as root, so
// that permission bits hold; as it is otherwise.
std::vector<std::string> without_root(std::vector<std::string> argv);
// A shell line around a program: "$0" in line is the program.
std::vector<std::string> shell_around(const std::string& line, const std::string& program);

SessionOptions options_in(const WorkDir& dir, std::vector<std::string> argv,
                          std::map<std::string, std::string> env, int columns = 80, int rows = 25);

// The menu waits for a key: the cursor parked at column 5 row 20, the
// terminal in the key read's mode, and the output quiet.
bool waits_at_menu(PtySession& session);

} // namespace daxi::test
