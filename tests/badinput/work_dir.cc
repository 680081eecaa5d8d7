/*
 * Builds a scratch work directory for a test, starts programs in it and reads back what they did.
 * The constructor lays out the files, env() routes commands through a recorder, and options_in()
 * turns both into a pty session's options. The recorder's log is the shared state: lines() parses
 * it afresh at each call, and last_line() and menu_paints() are built on that, so a test can poll
 * them while the program runs.
 */
#include "work_dir.hh"

#include "test_files.hh"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace daxi::test {

namespace {

void executable_copy(const fs::path& from, const fs::path& to)
{
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms(0755));
}

} // namespace

WorkDir::WorkDir()
{
    // The work directory sits one level below the root, so the log kept in the root does not show
    // up in entries().
    m_work = m_root.path() / "work";
    fs::create_directory(m_work);
    for (const char* companion : {"daxim.kvd", "help.kvd", "author.kvd", "daxis.kvd"})
        executable_copy(libexec_path(companion), m_work / companion);
    write("daxi.dat", example_settings);
}

void WorkDir::write(std::string_view name, std::string_view bytes) const
{
    write_file(m_work / name, bytes);
}

std::string WorkDir::read(std::string_view name) const
{
    return read_file(m_work / name);
}

std::vector<std::string> WorkDir::entries() const
{
    return files_in(m_work);
}

std::map<std::string, std::string> WorkDir::env() const
{
    auto env = default_env();
    env["COMSPEC"] = RECORD_INTERPRETER;
    env["DAXI_REAL_COMSPEC"] = libexec_path("command");
    env["DAXI_RECORD_LINES"] = (m_root.path() / "lines.log").string();
    return env;
}

std::vector<std::string> WorkDir::lines() const
{
    std::vector<std::string> lines;
    std::istringstream log(read_file(m_root.path() / "lines.log"));
    // The command line is what follows the first tab, so later tabs stay part of it; an entry
    // without a tab is skipped.
    for (std::string entry; std::getline(log, entry);) {
        const auto tab = entry.find('\t');
        if (tab != std::string::npos)
            lines.push_back(entry.substr(tab + 1));
    }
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
    // Only a line that is exactly "daxim" counts as a paint; "rename daxim.com daxim.kvd" does
    // not.
    return static_cast<int>(std::count(all.begin(), all.end(), "daxim"));
}

void WorkDir::open_to_everyone() const
{
    fs::permissions(m_work, fs::perms(0777));
    const fs::path log = m_root.path() / "lines.log";
    // Append mode creates the log if it is absent and keeps what it holds. It must exist before
    // its permissions are set, and another user could not create it in the 0755 root.
    std::ofstream{log, std::ios::app};
    fs::permissions(log, fs::perms(0666));
}

std::vector<std::string> without_root(std::vector<std::string> argv)
{
    if (::geteuid() != 0)
        return argv;
    argv.insert(argv.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    return argv;
}

std::vector<std::string> shell_around(const std::string& line, const std::string& program)
{
    return {"/bin/sh", "-c", line, program};
}

SessionOptions options_in(const WorkDir& dir, std::vector<std::string> argv,
                          std::map<std::string, std::string> env, int columns, int rows)
{
    SessionOptions options;
    options.argv = std::move(argv);
    options.env = std::move(env);
    options.cwd = dir.path().string();
    options.columns = columns;
    options.rows = rows;
    return options;
}

bool waits_at_menu(PtySession& session)
{
    const auto settled = [&] {
        if (session.cursor() != std::pair{5, 20} || !in_key_read(session))
            return false;
        // All that was written before the key read is in by now.
        session.wait_quiet(50ms, 2s);
        // Output that arrived during the quiet wait may have moved the cursor or ended the key
        // read, so both are checked again.
        return session.cursor() == std::pair{5, 20} && in_key_read(session);
    };
    return session.wait_until(settled);
}

namespace {

struct Position {
    int column;
    int row;
};
// dl_path, ul_path, speed, com_port, xfer_program: the settings' order.
constexpr Position value_positions[] = {{50, 17}, {50, 19}, {48, 15}, {51, 13}, {51, 21}};

} // namespace

std::vector<std::string> shown_values(const PtySession& session, int width)
{
    std::vector<std::string> values;
    for (const Position& at : value_positions)
        values.push_back(session.text_at(at.column, at.row, width));
    return values;
}

std::vector<std::string> padded(const std::vector<std::string>& values, int width)
{
    std::vector<std::string> result;
    for (std::string value : values) {
        if (value.size() < static_cast<std::size_t>(width))
            value.resize(static_cast<std::size_t>(width), ' ');
        result.push_back(value);
    }
    return result;
}

} // namespace daxi::test
