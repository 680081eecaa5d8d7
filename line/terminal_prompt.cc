// The terminal is put in canonical mode for the answer (with the echo as
// asked) and back as found, whatever mode the caller had it in.
#include "terminal_prompt.hh"

#include <cstring>
#include <string.h>
#include <termios.h>

#include "display_text.hh"

namespace daxi::line {

namespace {

void put(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += size_t(n);
    }
}

} // namespace

TerminalPrompt::TerminalPrompt()
{
    if (::isatty(STDIN_FILENO) == 1)
        m_tty.reset(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
}

void TerminalPrompt::tell(const std::string& text)
{
    if (available())
        put(m_tty.get(), "\r\n" + displayable_here(text) + "\r\n");
}

std::optional<std::string> TerminalPrompt::ask(const std::string& question, bool echo)
{
    if (!available())
        return std::nullopt;
    termios found {};
    bool have_mode = ::tcgetattr(m_tty.get(), &found) == 0;
    if (have_mode) {
        termios asking = found;
        asking.c_lflag |= ICANON | ISIG;
        asking.c_iflag |= ICRNL;
        asking.c_oflag |= OPOST | ONLCR;
        if (echo)
            asking.c_lflag |= ECHO | ECHOE | ECHOK;
        else
            asking.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL);
        ::tcsetattr(m_tty.get(), TCSAFLUSH, &asking);
    }
    put(m_tty.get(), displayable_here(question));
    std::string answer;
    bool ended = false;
    for (;;) {
        char c = 0;
        ssize_t n = ::read(m_tty.get(), &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ended = true;
            break;
        }
        if (c == '\n' || c == '\r')
            break;
        answer.push_back(c);
        c = 0;
    }
    if (!echo)
        put(m_tty.get(), "\r\n");
    if (have_mode)
        ::tcsetattr(m_tty.get(), TCSAFLUSH, &found);
    if (ended) {
        wipe(answer);
        return std::nullopt;
    }
    return answer;
}

bool TerminalPrompt::ask_yes(const std::string& question)
{
    for (std::string prompt = question;; prompt = "Please type yes or no: ") {
        auto answer = ask(prompt, true);
        if (!answer)
            return false;
        if (*answer == "yes")
            return true;
        if (*answer == "no")
            return false;
    }
}

void wipe(std::string& secret)
{
    ::explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

} // namespace daxi::line
