// A work directory as a user has one, for end-to-end tests: a fresh folder
// with the four companions under .kvd and daxi.dat with the example
// settings. Command lines go through a recorder in front of the real
// interpreter, which notes each one with the companions' files at that
// moment, so that a test sees which lines ran.
#pragma once

#include "temp_dir.hh"

#include <filesystem>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace daxi::test {

// The example settings, as daxiset writes them.
inline constexpr std::string_view example_settings = "C:\\DL\\\r\n\rC:\\UL\\\r\n\r300\r\n\r1\r\n\rdsz";
inline const std::vector<std::string> example_values = {"C:\\DL\\", "C:\\UL\\", "300", "1", "dsz"};

// The file's bytes: the values joined by the separators daxiset writes.
std::string settings_file(const std::vector<std::string>& values);

struct RecordedLine {
    std::string stored;   // the companions' files at that moment, e.g. "daxim.com help.kvd"
    std::string line;     // the command line exactly as handed over
    bool operator==(const RecordedLine&) const = default;
};

std::ostream& operator<<(std::ostream& out, const RecordedLine& recorded);

class WorkDir {
public:
    WorkDir();

    const std::filesystem::path& path() const { return m_work; }
    std::filesystem::path operator/(std::string_view name) const { return m_work / name; }
    // Beside the work directory, for logs and inputs of a test.
    std::filesystem::path outside(std::string_view name) const { return m_root.path() / name; }

    // Writes the file in place (through a link, as a program would).
    void write(std::string_view name, std::string_view bytes) const;
    // Writes beside and renames in, so that a running program never reads
    // half a file.
    void replace(std::string_view name, std::string_view bytes) const;
    std::string read(std::string_view name) const;
    std::vector<std::string> entries() const;     // sorted names
    // An executable copy of program under name (a silent daxim, say).
    void install(std::string_view name, const std::filesystem::path& program) const;

    // default_env() with COMSPEC the recorder.
    std::map<std::string, std::string> env() const;
    // The command lines handed over so far, in order.
    std::vector<RecordedLine> recorded() const;
    std::vector<std::string> lines() const;
    // The last of them; empty before the first.
    std::string last_line() const;
    // How many times the menu screen was painted ("daxim" ran).
    int menu_paints() const;

    // Lets a user who is not root rename and create here.
    void open_to_everyone() const;

private:
    TempDir m_root{std::filesystem::perms(0755)};
    std::filesystem::path m_work;
};

} // namespace daxi::test
