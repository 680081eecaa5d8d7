#include "menu_session.hh"

#include "test_files.hh"
#include "menu_screen.hh"

#include <sstream>

namespace daxi::test {

namespace fs = std::filesystem;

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

} // namespace

MenuSession::MenuSession()
{
    m_dir.install("dsz.com", RECORD_TRANSFER);
}

MenuSession::~MenuSession()
{
    m_pty.reset();
}

void MenuSession::write_file(const std::string& name, std::string_view bytes) const
{
    m_dir.replace(name, bytes);
}

void MenuSession::remove_settings() const
{
    fs::remove(m_dir / "daxi.dat");
}

void MenuSession::install_companion(const std::string& file_name, const fs::path& program) const
{
    m_dir.install(file_name, program);
}

std::string MenuSession::daxi_path() const
{
    return bin_path("daxi");
}

std::map<std::string, std::string> MenuSession::environment(bool record_lines) const
{
    auto env = record_lines ? m_dir.env() : default_env();
    env["DAXI_RECORD_ARGV"] = m_dir.outside("argv.log").string();
    for (const auto& [name, value] : m_variables)
        env[name] = value;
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
    options.cwd = m_dir.path().string();
    m_pty = std::make_unique<PtySession>(options);
}

std::vector<RecordedLine> MenuSession::lines() const
{
    return m_dir.recorded();
}

std::vector<std::string> MenuSession::line_texts() const
{
    return m_dir.lines();
}

std::vector<std::vector<std::string>> MenuSession::transfers() const
{
    std::vector<std::vector<std::string>> runs;
    for (const std::string& entry : split(read_file(m_dir.outside("argv.log")), '\n'))
        runs.push_back(split(entry, '\t'));
    return runs;
}

std::vector<std::vector<std::string>> MenuSession::transfer_variables() const
{
    std::vector<std::vector<std::string>> runs;
    for (const std::string& entry : split(read_file(m_dir.outside("argv.log.env")), '\n'))
        runs.push_back(split(entry, '\t'));
    return runs;
}

int MenuSession::menu_paints() const
{
    return m_dir.menu_paints();
}

bool MenuSession::wait_for_menu(int paints)
{
    return m_pty->wait_until([&] {
        const auto recorded = lines();
        return menu_paints() == paints && !recorded.empty() && recorded.back().line == "daxim"
            && settled_in_key_read(*m_pty) && m_pty->cursor() == menu_key_cursor;
    });
}

bool MenuSession::wait_for_key_read_after(const std::string& line)
{
    return m_pty->wait_until([&] {
        const auto recorded = lines();
        return !recorded.empty() && recorded.back().line == line && settled_in_key_read(*m_pty);
    });
}

std::optional<int> MenuSession::wait_for_name_prompt(int below_row)
{
    int row = 0;
    const bool prompted = m_pty->wait_until([&] {
        const auto [column, cursor_row] = m_pty->cursor();
        const std::string text = m_pty->text_at(1, cursor_row, column - 1);
        row = cursor_row;
        return cursor_row > below_row && text == "Filename: " && in_line_read(*m_pty);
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
