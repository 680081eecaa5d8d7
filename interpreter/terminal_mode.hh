// The terminal mode of the interactive session: it reads lines with the
// terminal's own line editing, and hands the terminal back as it found it.
#pragma once

#include <termios.h>

namespace daxi::interpreter {

class TerminalMode {
public:
    // Notes the mode of fd when fd is a terminal.
    explicit TerminalMode(int fd);
    // Puts the noted mode back.
    ~TerminalMode();
    TerminalMode(const TerminalMode&) = delete;
    TerminalMode& operator=(const TerminalMode&) = delete;

    bool is_terminal() const { return m_noted; }

    // Canonical input with echo, erase and kill, Ctrl+C as a signal, and
    // output line ends translated; set again before every prompt, since a
    // program may have left the terminal otherwise.
    void line_editing();

private:
    int m_fd;
    bool m_noted = false;
    termios m_found{};
};

} // namespace daxi::interpreter
