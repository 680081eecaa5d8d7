// What the bad-input tests share: a work directory as a user has one, and
// runs of the programs in it (as a user who is not root where permissions
// must count).
#pragma once

#include "pty_mode.hh"
#include "pty_session.hh"
#include "temp_dir.hh"

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace daxi::test {

namespace fs = std::filesystem;

inline constexpr std::string_view example_settings = "C:\\DL\\\r\n\rC:\\UL\\\r\n\r300\r\n\r1\r\n\rdsz";
inline const std::vector<std::string> example_values = {"C:\\DL\\", "C:\\UL\\", "300", "1", "dsz"};

// A fresh directory holding the four companions under .kvd and daxi.dat
// with the example settings. Commands go through a recorder in front of
// the real interpreter, so a test can see which lines ran.
class WorkDir {
public:
    WorkDir();
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;

    const fs::path& path() const { return m_work; }
    fs::path operator/(std::string_view name) const { return m_work / name; }
    // Beside the work directory, for logs and inputs of a test.
    fs::path outside(std::string_view name) const { return m_root.path() / name; }

    void write(std::string_view name, std::string_view bytes) const;
    std::string read(std::string_view name) const;
    std::vector<std::string> entries() const;     // sorted names

    // default_env() with COMSPEC the recorder.
    std::map<std::string, std::string> env() const;
    // The command lines handed over so far, in order.
    std::vector<std::string> lines() const;
    // The last of them; empty before the first.
    std::string last_line() const;
    int menu_paints() const;

    // Lets a user who is not root rename and create here.
    void open_to_everyone() const;

private:
    TempDir m_root{fs::perms(0755)};
    fs::path m_work;
};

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
// What the menu shows at the five value positions, each `width` cells.
std::vector<std::string> shown_values(const PtySession& session, int width);
// The five values as the menu shows them, padded to width cells.
std::vector<std::string> padded(const std::vector<std::string>& values, int width);

} // namespace daxi::test
