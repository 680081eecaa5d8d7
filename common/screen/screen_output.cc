#include "screen_output.hh"

#include "console.hh"
#include "fd_io.hh"
#include "window_size.hh"

#include <string>
#include <unistd.h>
#include <utility>

namespace daxi {
namespace {

int terminal_columns(int fd)
{
    const auto size = window_size(fd);
    return size ? size->columns : 0;
}

} // namespace

std::string cursor_sequence(const TerminalStrings& strings, int column, int row)
{
    std::string sequence = cursor_address_for(strings, column, row);
    if (sequence.empty())
        sequence = "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
    return sequence;
}

std::string clear_sequence(const TerminalStrings& strings)
{
    // Attributes off first, so the blanks take the default colours.
    std::string sequence = strings.attributes_off.empty() ? "\x1b[m" : strings.attributes_off;
    sequence += cursor_sequence(strings, 1, 1);
    sequence += strings.clear_to_end.empty() ? "\x1b[J" : strings.clear_to_end;
    return sequence;
}

ScreenOutput::ScreenOutput(int fd, TerminalStrings strings) : m_fd(fd), m_strings(std::move(strings))
{
}

int ScreenOutput::columns() const
{
    // Standard output may be redirected while the keyboard is still the terminal.
    for (int fd : {m_fd, static_cast<int>(STDIN_FILENO)})
        if (const int columns = terminal_columns(fd))
            return columns;
    return default_screen_columns;
}

void ScreenOutput::clear()
{
    m_pending_move.clear();     // the clear homes the cursor itself
    write_all(m_fd, clear_sequence(m_strings));
}

void ScreenOutput::move_cursor(int column, int row)
{
    if (column < 1 || row < 1 || row > screen_rows || column > columns())
        return;
    m_pending_move = cursor_sequence(m_strings, column, row);
}

void ScreenOutput::write_text(std::string_view text)
{
    if (m_pending_move.empty()) {
        write_all(m_fd, text);
        return;
    }
    m_pending_move += text;
    flush();
}

void ScreenOutput::flush()
{
    if (m_pending_move.empty())
        return;
    write_all(m_fd, m_pending_move);
    m_pending_move.clear();
}

} // namespace daxi
