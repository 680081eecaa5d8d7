#include "line_break.hh"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace daxi::talk {

namespace {

// Linux numbers the pseudo-terminal sides from these majors on: masters
// 128 to 135, slaves 136 to 143, and /dev/ptmx itself is 5:2.
bool is_pseudo_terminal(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode))
        return false;
    unsigned kind = major(status.st_rdev);
    return (kind >= 128 && kind <= 143) || (kind == 5 && minor(status.st_rdev) == 2);
}

} // namespace

std::string send_break(line::Line& line)
{
    int fd = line.fd();
    if (::isatty(fd) && !is_pseudo_terminal(fd)) {
        if (::tcsendbreak(fd, 0) == 0)
            return "break sent";
        return "the line would not send a break";
    }
    const char nul = '\0';
    if (line.write(&nul, 1) == 1)
        return "break sent (as a NUL byte: this line cannot carry a real one)";
    return "the line would not take the break";
}

} // namespace daxi::talk
