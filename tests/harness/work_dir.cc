/*
 * Sets up the folder a program under test runs in and reads back what the program did there. env()
 * puts the recorder in as COMSPEC and names lines.log, which lies outside the work folder and so
 * stays out of entries(). recorded() parses that log, and lines(), last_line() and menu_paints()
 * are built on it. The log is read afresh at each call, so results grow while a program runs.
 */
#include "work_dir.hh"

#include "pty_session.hh"
#include "test_files.hh"

#include <algorithm>
#include <fstream>
#include <ostream>

namespace daxi::test {

namespace fs = std::filesystem;

std::string settings_file(const std::vector<std::string>& values)
{
    std::string bytes;
    // The separator goes between values and not after the last: "300" and "1" give "300\r\n\r1".
    for (std::size_t i = 0; i < values.size(); ++i)
        bytes += (i > 0 ? "\r\n\r" : "") + values[i];
    return bytes;
}

std::ostream& operator<<(std::ostream& out, const RecordedLine& recorded)
{
    return out << "{[" << recorded.stored << "] " << recorded.line << "}";
}

WorkDir::WorkDir() : m_work(m_root.path() / "work")
{
    fs::create_directory(m_work);
    for (const char* companion : {"daxim.kvd", "help.kvd", "author.kvd", "daxis.kvd"})
        install(companion, libexec_path(companion));
    write("daxi.dat", example_settings);
}

void WorkDir::write(std::string_view name, std::string_view bytes) const
{
    write_file(m_work / name, bytes);
}

void WorkDir::replace(std::string_view name, std::string_view bytes) const
{
    // The temporary file is in the same folder because a rename is atomic only within one file
    // system. Unlike write(), this replaces a link at name instead of writing through it.
    const fs::path temporary = m_work / (std::string(name) + ".new");
    write_file(temporary, bytes);
    fs::rename(temporary, m_work / name);
}

std::string WorkDir::read(std::string_view name) const
{
    return read_file(m_work / name);
}

std::vector<std::string> WorkDir::entries() const
{
    return files_in(m_work);
}

void WorkDir::install(std::string_view name, const fs::path& program) const
{
    fs::copy_file(program, m_work / name, fs::copy_options::overwrite_existing);
    fs::permissions(m_work / name, fs::perms(0755));
}

std::map<std::string, std::string> WorkDir::env() const
{
    auto env = default_env();
    env["COMSPEC"] = RECORD_INTERPRETER;
    env["DAXI_REAL_COMSPEC"] = libexec_path("command");
    env["DAXI_RECORD_LINES"] = outside("lines.log").string();
    return env;
}

std::vector<RecordedLine> WorkDir::recorded() const
{
    std::vector<RecordedLine> recorded;
    for (const std::string& entry : file_lines(outside("lines.log"))) {
        // The first tab ends the stored part, so later tabs stay in the command line. An entry
        // without a tab, such as the rest of a command line that held a line break, is skipped.
        const auto tab = entry.find('\t');
        if (tab != std::string::npos)
            recorded.push_back({entry.substr(0, tab), entry.substr(tab + 1)});
    }
    return recorded;
}

std::vector<std::string> WorkDir::lines() const
{
    std::vector<std::string> lines;
    for (RecordedLine& entry : recorded())
        lines.push_back(std::move(entry.line));
    return lines;
}

std::string WorkDir::last_line() const
{
    const auto all = lines();
    return all.empty() ? std::string() : all.back();
}

int WorkDir::menu_paints() const
{
    const auto all = lines();
    // The whole line must equal "daxim"; one with arguments or in capitals is not counted.
    return static_cast<int>(std::count(all.begin(), all.end(), "daxim"));
}

void WorkDir::open_to_everyone() const
{
    fs::permissions(m_work, fs::perms(0777));
    const fs::path log = outside("lines.log");
    // Creates the log if it is absent and keeps its content if not. It must exist before its
    // rights are set, and another user could not create it in the 0755 folder around it.
    std::ofstream{log, std::ios::app};
    fs::permissions(log, fs::perms(0666));
}

} // namespace daxi::test
