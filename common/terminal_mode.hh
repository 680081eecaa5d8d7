// The one owner of the terminal's mode. It notes the mode it finds and gives
// exactly that back: when it is destroyed, at exit(), on SIGTERM, SIGHUP,
// SIGINT and SIGQUIT (then the signal is raised again, unless it is to
// end only the input), while the program is stopped by job control, and for
// every child process. Input modes are entered only for one read, through a scope.
//
// One TerminalMode per process: the signal handlers reach it through a
// single slot.
#pragma once

#include <termios.h>

namespace daxi {

// What SIGHUP, the terminal hanging up, and SIGTERM do to the program.
enum class HangUp {
    ends_program,   // at once
    ends_input,     // the program goes on, and no key or line can come any
                    // more, so that it ends by its own steps
};

class TerminalMode {
public:
    // fd is the terminal (standard input). Not a terminal: every call is a no-op.
    explicit TerminalMode(int fd, HangUp hang_up = HangUp::ends_program);
    ~TerminalMode();
    TerminalMode(const TerminalMode&) = delete;
    TerminalMode& operator=(const TerminalMode&) = delete;

    bool is_terminal() const { return m_is_terminal; }

    // True once SIGHUP or SIGTERM came, with HangUp::ends_input. Safe to
    // call anywhere.
    static bool input_cut();
    // Which of the two cut it (the latest); 0 while none has.
    static int cutting_signal();

    // Gives back the found mode; the mode a scope set ends with it.
    class Scope {
    public:
        explicit Scope(TerminalMode* owner) : m_owner(owner) {}
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        TerminalMode* m_owner;
    };

    // For one key read: no canonical input, no echo, no signal keys, no flow
    // control, no CR-to-NL; a read waits for one byte.
    [[nodiscard]] Scope key_mode();
    // For one line read: canonical with echo, CR read as the line end, the
    // suspend keys off so Ctrl+Z arrives as 0x1A, which also ends the line.
    [[nodiscard]] Scope line_mode();
    // For talking to a far side: key mode, and the output passed as sent
    // (no newline made into CR NL), as a terminal program needs.
    [[nodiscard]] Scope raw_mode();

    // For an interactive session of this program's own: canonical input with
    // echo, erase and kill, the signal keys on, line ends translated on
    // output, and the editing characters a raw mode left unset given their
    // usual keys. It stays until restore() or the end, so the programs the
    // session starts get it too; set it again before each prompt, since a
    // program may have left the terminal otherwise.
    void keep_line_editing();

    // While a child runs: the found mode, and the signal handlers leave the
    // terminal to the child. reclaim() gives the found mode back again, in
    // case the child left another.
    void release_for_child();
    void reclaim();

    // The found mode, now.
    void restore();

private:
    void apply(const termios& mode, bool owned);

    bool m_is_terminal = false;
    termios m_found{};
};

} // namespace daxi
