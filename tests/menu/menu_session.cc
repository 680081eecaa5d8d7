#include "menu_session.hh"

#include "test_files.hh"

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>


namespace daxi::test {

namespace fs = std::filesystem;

std::ostream& operator<<(std::ostream& out, const RecordedLine& recorded)
{
    return out << "{[" << recorded.stored << "] " << recorded.line << "}";
}

std::string settings_file(const std::vector<std::string>& values)
{
    std::string bytes;
    for (std::size_t i = 0; i < values.size(); ++i)
        bytes += (i > 0 ? "\r\n\r" : "") + values[i];
    return bytes;
}

namespace {

std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

void copy_executable(const fs::path& from, const fs::path& to)
{
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                        | fs::perms::others_read | fs::perms::others_exec);
}

} // namespace

MenuSession::MenuSession()
{
    m_work = m_root.path() / "work";
    fs::create_directory(m_work);
    m_lines_log = m_root.path() / "lines.log";
    m_argv_log = m_root.path() / "argv.log";
    for (const char* companion : {"daxim.kvd", "help.kvd", "author.kvd"})
        copy_executable(libexec_path(companion), m_work / companion);
    copy_executable(RECORD_TRANSFER, m_work / "dsz.com");
    write_settings(example_settings);
}

MenuSession::~MenuSession()
{
    m_pty.reset();
}

void MenuSession::write_file(const std::string& name, std::string_view bytes) const
{
    // Written beside and renamed in, so daxi never reads half a file.
    const fs::path temporary = m_work / (name + ".new");
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    fs::rename(temporary, m_work / name);
}

void MenuSession::remove_settings() const
{
    fs::remove(m_work / "daxi.dat");
}

void MenuSession::install_companion(const std::string& file_name, const fs::path& program) const
{
    copy_executable(program, m_work / file_name);
}

std::string MenuSession::daxi_path() const
{
    return bin_path("daxi");
}

std::map<std::string, std::string> MenuSession::environment(bool record_lines) const
{
    auto env = default_env();
    env["DAXI_RECORD_ARGV"] = m_argv_log.string();
    if (record_lines) {
        env["COMSPEC"] = RECORD_INTERPRETER;
        env["DAXI_REAL_COMSPEC"] = libexec_path("command");
        env["DAXI_RECORD_LINES"] = m_lines_log.string();
    }
    return env;
}

void MenuSession::start(bool record_lines)
{
    start_command({daxi_path()}, record_lines);
}

void MenuSession::start_command(const std::vector<std::string>& argv, bool record_lines)
{
    SessionOptions options;
    options.argv = argv;
    options.env = environment(record_lines);
    options.cwd = m_work.string();
    m_pty = std::make_unique<PtySession>(options);
}

std::vector<RecordedLine> MenuSession::lines() const
{
    std::vector<RecordedLine> recorded;
    for (const std::string& entry : split(read_file(m_lines_log), '\n')) {
        const auto tab = entry.find('\t');
        if (tab == std::string::npos)
            continue;
        recorded.push_back({entry.substr(0, tab), entry.substr(tab + 1)});
    }
    return recorded;
}

std::vector<std::string> MenuSession::line_texts() const
{
    std::vector<std::string> texts;
    for (const RecordedLine& recorded : lines())
        texts.push_back(recorded.line);
    return texts;
}

std::vector<std::vector<std::string>> MenuSession::transfers() const
{
    std::vector<std::vector<std::string>> runs;
    for (const std::string& entry : split(read_file(m_argv_log), '\n'))
        runs.push_back(split(entry, '\t'));
    return runs;
}

int MenuSession::menu_paints() const
{
    int paints = 0;
    for (const RecordedLine& recorded : lines())
        paints += recorded.line == "daxim";
    return paints;
}

bool MenuSession::settled_in_key_read()
{
    if (!in_key_read(*m_pty))
        return false;
    // Everything daxi wrote before its key read is in the terminal by now;
    // read it all before looking at the screen.
    m_pty->wait_quiet(30ms, 2s);
    return in_key_read(*m_pty);
}

bool MenuSession::wait_for_menu(int paints)
{
    return m_pty->wait_until([&] {
        const auto recorded = lines();
        return menu_paints() == paints && !recorded.empty() && recorded.back().line == "daxim"
            && settled_in_key_read() && m_pty->cursor() == std::pair{5, 20};
    });
}

bool MenuSession::wait_for_key_read_after(const std::string& line)
{
    return m_pty->wait_until([&] {
        const auto recorded = lines();
        return !recorded.empty() && recorded.back().line == line && settled_in_key_read();
    });
}

std::optional<int> MenuSession::wait_for_name_prompt(int below_row)
{
    int row = 0;
    const bool prompted = m_pty->wait_until([&] {
        const auto [column, cursor_row] = m_pty->cursor();
        const std::string text = m_pty->text_at(1, cursor_row, column - 1);
        row = cursor_row;
        return cursor_row > below_row && (text == "Filename: " || text == "Filename:") && in_line_read(*m_pty);
    });
    return prompted ? std::optional<int>(row) : std::nullopt;
}

bool MenuSession::wait_for_lines(std::size_t count)
{
    return m_pty->wait_until([&] { return lines().size() >= count; });
}

std::size_t MenuSession::output_count(std::string_view text) const
{
    const std::string& output = m_pty->raw_output();
    std::size_t count = 0;
    for (auto at = output.find(text); at != std::string::npos; at = output.find(text, at + text.size()))
        ++count;
    return count;
}

} // namespace daxi::test
