#include "terminal_mode.hh"

#include <unistd.h>

namespace daxi::interpreter {

namespace {

void default_if_unset(termios& mode, int index, cc_t value)
{
    if (mode.c_cc[index] == 0)
        mode.c_cc[index] = value;
}

} // namespace

TerminalMode::TerminalMode(int fd) : m_fd(fd)
{
    m_noted = ::isatty(fd) && ::tcgetattr(fd, &m_found) == 0;
}

TerminalMode::~TerminalMode()
{
    if (m_noted)
        ::tcsetattr(m_fd, TCSANOW, &m_found);
}

void TerminalMode::line_editing()
{
    if (!m_noted)
        return;
    termios mode = m_found;
    mode.c_lflag |= ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN;
    mode.c_iflag |= ICRNL;
    mode.c_iflag &= ~tcflag_t(INLCR | IGNCR);
    mode.c_oflag |= OPOST | ONLCR;
    // A raw mode may have left the editing characters unset.
    default_if_unset(mode, VEOF, 4);       // Ctrl+D
    default_if_unset(mode, VERASE, 0x7f);  // Backspace
    default_if_unset(mode, VKILL, 0x15);   // Ctrl+U
    default_if_unset(mode, VINTR, 3);      // Ctrl+C
    ::tcsetattr(m_fd, TCSANOW, &mode);
}

} // namespace daxi::interpreter
