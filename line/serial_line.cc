// Serial line set-up: O_NOCTTY so the line never becomes our controlling
// terminal, raw 8N1, no software flow control (binary data holds ^S/^Q),
// TCSANOW so the peer's first start signal is not swallowed.
#include "serial_line.hh"
#include "failure_text.hh"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "line_speed.hh"

namespace daxi::line {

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

// A device its group may not open, or whose group is root's: joining the
// group would not help, or would hand out root's files. What to say then.
std::optional<std::string> owner_only_text(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    if ((st.st_mode & 0060) != 0 && st.st_gid != 0)
        return std::nullopt;
    const passwd* user = ::getpwuid(st.st_uid);
    const std::string owner = user ? user->pw_name : std::to_string(st.st_uid);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
    return " is for " + owner + " only (mode " + mode + "); give it a group of its own with a udev rule"
           " (for example GROUP=\"dialout\", MODE=\"0660\") and join that group";
}

// label: what the user named; a COM number's device can be named otherwise.
std::string open_error(const std::string& path, const std::string& label, int error)
{
    switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
        if (label == path)
            return "no such device: " + path + " (is the adapter plugged in?)";
        return "no such device: " + path + " (is the adapter plugged in? DAXI_COM1..DAXI_COM9 can name another device)";
    case EACCES:
    case EPERM: {
        if (auto owner_only = owner_only_text(path))
            return "permission denied: " + path + *owner_only;
        std::string group = group_of(path);
        if (group.empty())
            return "permission denied: " + path;
        return "permission denied: " + path + " belongs to the group " + group
               + "; add yourself to it (sudo usermod -aG " + group + " $USER) and log in again";
    }
    case EBUSY:
        return path + " is busy: another program has it open exclusively (ModemManager often holds new USB ports)";
    default:
        return failure_text("cannot open " + path, error);
    }
}

std::string unsettable_speed(unsigned long bits_per_second)
{
    return "speed " + std::to_string(bits_per_second) + ": this system cannot set it on a serial line (it can: "
           + settable_speeds() + ")";
}

// Sets the terminal to settings at the given speed (0: as settings say)
// and checks that the device took the speed.
bool apply_settings(int fd, termios settings, unsigned long bits_per_second, const std::string& label,
                    std::string& message)
{
    std::optional<speed_t> speed;
    if (bits_per_second) {
        speed = speed_constant(bits_per_second);
        if (!speed) {
            message = unsettable_speed(bits_per_second);
            return false;
        }
        if (::cfsetispeed(&settings, *speed) != 0 || ::cfsetospeed(&settings, *speed) != 0) {
            message = "speed " + std::to_string(bits_per_second) + ": " + label + " cannot be set to it";
            return false;
        }
    }
    if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
        message = failure_text("cannot set up " + label);
        return false;
    }
    // The device may not take the speed although the call succeeded.
    termios check {};
    if (speed && ::tcgetattr(fd, &check) == 0 && ::cfgetospeed(&check) != *speed) {
        message = "speed " + std::to_string(bits_per_second) + ": " + label + " does not take it";
        return false;
    }
    return true;
}

} // namespace

void drain_output(int fd, std::chrono::milliseconds bound)
{
    // tcdrain can wait forever on a line stopped by flow control; poll the
    // output queue instead, within the bound.
    auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        int queued = 0;
        if (::ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0)
            return;
        if (std::chrono::steady_clock::now() >= deadline) {
            // A line stopped for good: dropping what it cannot send spares
            // the close a wait of its own.
            ::tcflush(fd, TCOFLUSH);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool set_terminal_speed(int fd, unsigned long bits_per_second, const std::string& label, std::string& message)
{
    termios settings {};
    if (::tcgetattr(fd, &settings) != 0) {
        message = failure_text("cannot set up " + label);
        return false;
    }
    return apply_settings(fd, settings, bits_per_second, label, message);
}

std::unique_ptr<SerialLine> SerialLine::open(const std::string& device, const std::string& label,
                                             const LineSettings& settings, const std::string& lock_folder,
                                             std::string& message)
{
    if (settings.speed && !speed_constant(*settings.speed)) {
        message = unsettable_speed(*settings.speed);
        return nullptr;
    }
    std::unique_ptr<SerialLine> line(new SerialLine);
    line->m_device = device;
    line->m_label = label;
    line->m_fd.reset(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!line->m_fd.valid()) {
        message = open_error(device, label, errno);
        return nullptr;
    }
    int fd = line->m_fd.get();
    if (!::isatty(fd) || ::tcgetattr(fd, &line->m_original) != 0) {
        message = "not a serial line: " + device;
        return nullptr;
    }
    if (!line->m_lock.acquire(fd, device, lock_folder, message))
        return nullptr;
    if (!line->set_up(settings, message))
        return nullptr;
    // Not flushed: a receiver already waiting has sent its start signal,
    // which the relay passes on without the cancels an aborted run left.
    return line;
}

bool SerialLine::set_up(const LineSettings& settings, std::string& message)
{
    termios raw = m_original;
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
    return apply_settings(m_fd.get(), raw, settings.speed.value_or(0), m_device, message);
}

void SerialLine::drain(std::chrono::milliseconds bound)
{
    drain_output(m_fd.get(), bound);
}

bool SerialLine::set_speed(unsigned long bits_per_second, std::string& message)
{
    return set_terminal_speed(m_fd.get(), bits_per_second, m_label, message);
}

SerialLine::~SerialLine()
{
    if (m_fd.valid()) {
        drain(std::chrono::seconds(2));
        ::tcsetattr(m_fd.get(), TCSANOW, &m_original);
    }
    m_fd.reset();  // closed before the lock is released
}

} // namespace daxi::line
