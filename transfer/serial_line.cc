// Serial line set-up: O_NOCTTY so the line never becomes our controlling
// terminal, raw 8N1, no software flow control (binary data holds ^S/^Q),
// TCSANOW so the peer's first start signal is not swallowed.
#include "serial_line.hh"

#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "line_speed.hh"

namespace daxi::transfer {

namespace {

std::string group_of(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    if (const group* g = ::getgrgid(st.st_gid))
        return g->gr_name;
    return std::to_string(st.st_gid);
}

std::string open_error(const std::string& path, int error)
{
    switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return "no such device: " + path + " (is the adapter plugged in? DAXI_COM1..DAXI_COM9 can name another device)";
    case EACCES:
    case EPERM: {
        std::string group = group_of(path);
        if (group.empty())
            return "permission denied: " + path;
        return "permission denied: " + path + " belongs to the group " + group
               + "; add yourself to it (sudo usermod -aG " + group + " $USER) and log in again";
    }
    case EBUSY:
        return path + " is busy: another program has it open exclusively (ModemManager often holds new USB ports)";
    default:
        return "cannot open " + path + ": " + std::strerror(error);
    }
}

} // namespace

std::unique_ptr<SerialLine> SerialLine::open(const std::string& device, const LineSettings& settings,
                                             const std::string& lock_folder, std::string& message)
{
    std::optional<speed_t> speed;
    if (settings.speed) {
        speed = speed_constant(*settings.speed);
        if (!speed) {
            message = "speed " + std::to_string(*settings.speed) + ": this system cannot set it on a serial line (it can: "
                      + settable_speeds() + ")";
            return nullptr;
        }
    }

    std::unique_ptr<SerialLine> line(new SerialLine);
    line->m_fd.reset(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!line->m_fd.valid()) {
        message = open_error(device, errno);
        return nullptr;
    }
    int fd = line->m_fd.get();
    if (!::isatty(fd) || ::tcgetattr(fd, &line->m_original) != 0) {
        message = "not a serial line: " + device;
        return nullptr;
    }
    if (!line->m_lock.acquire(fd, device, lock_folder, message))
        return nullptr;

    termios raw = line->m_original;
    ::cfmakeraw(&raw);
    raw.c_cflag &= ~tcflag_t(CSIZE | CSTOPB | PARENB | CLOCAL | CRTSCTS);
    raw.c_cflag |= CS8 | CREAD;
    if (settings.ignore_carrier)
        raw.c_cflag |= CLOCAL;
    if (settings.handshake != Handshake::off)
        raw.c_cflag |= CRTSCTS;
    raw.c_iflag &= ~tcflag_t(IXON | IXOFF | IXANY);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (speed && (::cfsetispeed(&raw, *speed) != 0 || ::cfsetospeed(&raw, *speed) != 0)) {
        message = "speed " + std::to_string(*settings.speed) + ": " + device + " cannot be set to it";
        return nullptr;
    }
    if (::tcsetattr(fd, TCSANOW, &raw) != 0) {
        message = "cannot set up " + device + ": " + std::strerror(errno);
        return nullptr;
    }
    // The device may not take the speed although the call succeeded.
    termios check {};
    if (speed && ::tcgetattr(fd, &check) == 0 && ::cfgetospeed(&check) != *speed) {
        ::tcsetattr(fd, TCSANOW, &line->m_original);
        message = "speed " + std::to_string(*settings.speed) + ": " + device + " does not take it";
        return nullptr;
    }
    // Not flushed: a receiver already waiting has sent its start signal,
    // which the relay passes on (see stale_input.hh).
    return line;
}

void SerialLine::drain(std::chrono::milliseconds bound)
{
    // tcdrain can wait forever on a line stopped by flow control; poll the
    // output queue instead, within the bound.
    auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        int queued = 0;
        if (::ioctl(m_fd.get(), TIOCOUTQ, &queued) != 0 || queued <= 0)
            return;
        if (std::chrono::steady_clock::now() >= deadline) {
            // A line stopped for good: dropping what it cannot send spares
            // the close a wait of its own.
            ::tcflush(m_fd.get(), TCOFLUSH);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

SerialLine::~SerialLine()
{
    if (m_fd.valid()) {
        drain(std::chrono::seconds(2));
        ::tcsetattr(m_fd.get(), TCSANOW, &m_original);
    }
}

} // namespace daxi::transfer
