#include "session.hh"

#include "display_text.hh"
#include "fd_io.hh"
#include "signal_actions.hh"
#include "signals_held.hh"
#include "terminal_mode.hh"
#include "messages.hh"

#include <cerrno>
#include <csignal>
#include <optional>
#include <string>

#include <sys/select.h>
#include <unistd.h>

namespace daxi::interpreter {

namespace {

// Ctrl+C at the prompt drops the line being typed, as DOS does, instead of
// ending the session, and so does Ctrl+\, which would otherwise end it
// without handing the terminal back; Ctrl+Z is ignored, there being no job
// control.
struct PromptSignals {
    // No SA_RESTART: the wait returns EINTR.
    SignalActions interrupts{{SIGINT, SIGQUIT}, [](int) {}};
    SignalActions suspend{{SIGTSTP}, SIG_IGN};
};

// Held from before the prompt until the line is read, so that one typed
// just before the read starts stays pending for the wait instead of being
// spent while the terminal has already dropped the line.
constexpr int prompt_signals[] = {SIGINT, SIGQUIT};

enum class LineRead { line, ended, interrupted, too_long };

// One byte at a time, so that what follows the line stays in the input for
// the programs the line starts.
LineRead read_line(std::string& line, const SignalsHeld& held)
{
    line.clear();
    bool too_long = false;
    for (;;) {
        fd_set input;
        FD_ZERO(&input);
        FD_SET(0, &input);
        // Other errors fall through to the read, which reports them.
        if (::pselect(1, &input, nullptr, nullptr, nullptr, &held.previous_mask()) < 0
            && errno == EINTR)
            return LineRead::interrupted;
        char c;
        ssize_t n = ::read(0, &c, 1);
        if (n < 0 && errno == EINTR)
            return LineRead::interrupted;
        if (n <= 0) {
            if (too_long)
                return LineRead::too_long;
            return line.empty() ? LineRead::ended : LineRead::line;
        }
        if (c == '\n')
            return too_long ? LineRead::too_long : LineRead::line;
        if (line.size() < session_line_limit)
            line += c;
        else
            too_long = true;
    }
}

// The outermost session owns the terminal's mode; a session it starts
// (COMMAND typed at the prompt) takes the same owner, there being one a
// process.
class SessionTerminal {
public:
    explicit SessionTerminal(Context& context) : m_context(context)
    {
        if (m_context.terminal)
            return;
        m_own.emplace(0);
        m_context.terminal = &*m_own;
    }
    ~SessionTerminal()
    {
        if (m_own)
            m_context.terminal = nullptr;
    }
    SessionTerminal(const SessionTerminal&) = delete;
    SessionTerminal& operator=(const SessionTerminal&) = delete;

    TerminalMode& mode() const { return *m_context.terminal; }

private:
    Context& m_context;
    std::optional<TerminalMode> m_own;
};

// A folder's name can come from a sender: shown, nothing in it acts.
std::string prompt()
{
    char buffer[4096];
    if (::getcwd(buffer, sizeof buffer) == nullptr)
        return ">";
    return displayable_here(buffer) + ">";
}

} // namespace

Outcome run_session(Context& context)
{
    const SessionTerminal session_terminal(context);
    TerminalMode& terminal = session_terminal.mode();
    PromptSignals signals;
    std::string line;
    bool first = true;
    for (;;) {
        LineRead read;
        {
            SignalsHeld held{prompt_signals};
            terminal.keep_line_editing();
            // As in DOS, a line end before each prompt but the first: a program
            // that left the cursor mid-line does not get the prompt glued on.
            if (terminal.is_terminal())
                write_all(1, (first ? std::string() : std::string(line_end(1))) + prompt());
            first = false;
            read = read_line(line, held);
        }
        switch (read) {
        case LineRead::ended:
            if (terminal.is_terminal())
                write_all(1, line_end(1));
            return {0};
        case LineRead::interrupted:
            continue;
        case LineRead::too_long:
            say(Message::line_too_long);
            continue;
        case LineRead::line:
            break;
        }
        if (line.find('\0') != std::string::npos) {
            say(Message::nul_in_line);
            continue;
        }
        Outcome outcome = run_line(line, Finish::wait, context);
        if (outcome.leave)
            return {outcome.status};
    }
}

} // namespace daxi::interpreter
