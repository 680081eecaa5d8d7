// Adopting a descriptor from the parent. Its file status flags and terminal
// settings belong to the open file the parent shares, so whatever is changed
// here is put back before the child ends.
#include "inherited_line.hh"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "decimal_number.hh"
#include "serial_line.hh"

namespace daxi::line {

namespace {

// The descriptor number in text; -1 when it is not a plain number.
int descriptor_number(const std::string& text)
{
    const auto number = decimal_number(text, INT_MAX);
    return number ? int(*number) : -1;
}

std::string canonical_path(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

bool same_device(int fd, const std::string& device)
{
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::stat(device.c_str(), &named) == 0 && S_ISCHR(held.st_mode)
           && S_ISCHR(named.st_mode) && held.st_rdev == named.st_rdev;
}

} // namespace

LineHandoff hand_off(const Line& line, const std::string& port_word)
{
    LineHandoff handoff;
    handoff.fd = line.fd();
    handoff.environment.push_back(std::string(line_fd_variable) + "=" + std::to_string(line.fd()));
    handoff.environment.push_back(std::string(line_port_variable) + "=" + port_word);
    return handoff;
}

bool keep_open_across_exec(int fd)
{
    int flags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && ::fcntl(fd, F_SETFD, flags & ~FD_CLOEXEC) == 0;
}

std::optional<InheritedDescriptor> inherited_descriptor(const EnvironmentLookup& env, std::string& note)
{
    auto text = env(line_fd_variable);
    if (!text || text->empty())
        return std::nullopt;
    std::string named = std::string(line_fd_variable) + "=" + *text;
    int fd = descriptor_number(*text);
    struct stat st {};
    if (fd < 0) {
        note = named + " is not a descriptor number; ignored";
        return std::nullopt;
    }
    if (fd <= 2) {
        note = named + " is a standard descriptor, not a line; ignored";
        return std::nullopt;
    }
    if (::fcntl(fd, F_GETFD) < 0 || ::fstat(fd, &st) != 0) {
        note = named + " is not an open descriptor; ignored";
        return std::nullopt;
    }
    if (!::isatty(fd) && !S_ISSOCK(st.st_mode)) {
        note = named + " is neither a terminal nor a socket; ignored";
        return std::nullopt;
    }
    return InheritedDescriptor{fd, env(line_port_variable).value_or("")};
}

bool names_same_port(const InheritedDescriptor& inherited, const PortTarget& target, const EnvironmentLookup& env)
{
    if (!inherited.port_word.empty() && inherited.port_word == target.word)
        return true;
    if (target.loopback || target.device.empty())
        return false;
    if (same_device(inherited.fd, target.device))
        return true;
    if (inherited.port_word.empty())
        return false;
    auto resolved = resolve_port(inherited.port_word, env);
    const auto* port = std::get_if<PortTarget>(&resolved);
    return port && !port->loopback && canonical_path(port->device) == canonical_path(target.device);
}

bool handed_down(const PortTarget& target, const EnvironmentLookup& env, std::string& note)
{
    auto inherited = inherited_descriptor(env, note);
    return inherited && names_same_port(*inherited, target, env);
}

bool handed_down(const PortTarget& target, const EnvironmentLookup& env)
{
    std::string note;
    return handed_down(target, env, note);
}

std::unique_ptr<InheritedLine> InheritedLine::adopt(int fd, const std::string& label, const LineSettings& settings,
                                                    std::string& message)
{
    std::unique_ptr<InheritedLine> line(new InheritedLine);
    line->m_fd.reset(fd);
    line->m_label = label;
    // Our own children (lrzsz) are not to hold it.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    line->m_original_flags = ::fcntl(fd, F_GETFL);
    if (line->m_original_flags >= 0)
        ::fcntl(fd, F_SETFL, line->m_original_flags | O_NONBLOCK);
    if (settings.speed && line->is_terminal() && !line->set_speed(*settings.speed, message))
        return nullptr;
    return line;
}

bool InheritedLine::is_terminal() const
{
    return ::isatty(m_fd.get()) == 1;
}

void InheritedLine::drain(std::chrono::milliseconds bound)
{
    if (is_terminal())
        drain_output(m_fd.get(), bound);
}

bool InheritedLine::set_speed(unsigned long bits_per_second, std::string& message)
{
    if (!is_terminal())
        return true;  // a network line has no speed of its own
    termios before {};
    if (!m_original && ::tcgetattr(m_fd.get(), &before) == 0)
        m_original = before;
    return set_terminal_speed(m_fd.get(), bits_per_second, m_label, message);
}

InheritedLine::~InheritedLine()
{
    if (!m_fd.valid())
        return;
    drain(std::chrono::seconds(2));
    if (m_original)
        ::tcsetattr(m_fd.get(), TCSANOW, &*m_original);
    if (m_original_flags >= 0)
        ::fcntl(m_fd.get(), F_SETFL, m_original_flags);
}

} // namespace daxi::line
