/*
 * Reads termios settings through a pty's master, either as one comparable string or as a yes or no
 * about how the program is reading. A mode that cannot be read answers no to both kinds of read.
 */
#include "pty_mode.hh"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace daxi::test {

std::string terminal_mode(int fd)
{
    termios mode{};
    if (::tcgetattr(fd, &mode) != 0)
        return std::string("tcgetattr: ") + std::strerror(errno);
    char text[64];
    std::snprintf(text, sizeof text, "%x:%x:%x:%x", static_cast<unsigned>(mode.c_iflag),
                  static_cast<unsigned>(mode.c_oflag), static_cast<unsigned>(mode.c_cflag),
                  static_cast<unsigned>(mode.c_lflag));
    std::string result = text;
    // The control characters follow the four flag words, so a changed VEOL or VMIN shows up too.
    for (cc_t c : mode.c_cc) {
        std::snprintf(text, sizeof text, ":%x", static_cast<unsigned>(c));
        result += text;
    }
    return result;
}

std::string fresh_terminal_mode()
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0)
        throw std::runtime_error(std::string("posix_openpt: ") + std::strerror(errno));
    std::string mode = terminal_mode(master);
    ::close(master);
    return mode;
}

bool in_key_read(const PtySession& session)
{
    termios mode{};
    return ::tcgetattr(session.master_fd(), &mode) == 0 && (mode.c_lflag & ICANON) == 0;
}

bool in_line_read(const PtySession& session)
{
    termios mode{};
    return ::tcgetattr(session.master_fd(), &mode) == 0 && (mode.c_lflag & ICANON) != 0
        && mode.c_cc[VEOL] == '\x1a';
}

bool settled_in_key_read(PtySession& session)
{
    if (!in_key_read(session))
        return false;
    // Taking in output gives the program time to move on, hence the second check. The result is
    // not needed: after the bound the mode still decides.
    session.wait_quiet(50ms, 2s);
    return in_key_read(session);
}

} // namespace daxi::test
