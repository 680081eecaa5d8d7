#include "far_line.hh"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace daxi::test {

using Clock = std::chrono::steady_clock;

namespace {

// Raw before the far side says anything: a cooked line would echo it back.
void make_raw(int fd)
{
    termios raw {};
    ::tcgetattr(fd, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(fd, TCSANOW, &raw);
}

} // namespace

FarLine::FarLine()
{
    char name[256];
    if (::openpty(&m_far, &m_slave, name, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    m_device = name;
    // Neither dsz nor the far side may hold the line open behind our back.
    ::fcntl(m_far, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    make_raw(m_slave);
    ::fcntl(m_far, F_SETFL, ::fcntl(m_far, F_GETFL) | O_NONBLOCK);
}

FarLine::FarLine(const std::string& far_device)
{
    m_far = ::open(far_device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_far < 0)
        throw std::runtime_error("cannot open " + far_device);
    make_raw(m_far);
}

FarLine::FarLine(const std::string& far_device, const std::vector<std::string>& argv, const std::string& folder)
    : FarLine(far_device)
{
    start(argv, folder);
}

FarLine::~FarLine()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    m_program.reset();
    if (m_far >= 0)
        ::close(m_far);
    if (m_slave >= 0)
        ::close(m_slave);
}

void FarLine::start(const std::vector<std::string>& argv, const std::string& folder)
{
    m_program = std::make_unique<FarProgram>(argv, folder);
    m_thread = std::thread([this, socket = m_program->fd()] { copy_loop(socket); });
}

void FarLine::start_shell(const std::string& folder)
{
    start({"socat", "STDIO", std::string("EXEC:env PS1=") + far_prompt + " sh -i,pty,setsid,ctty,stderr,sane"}, folder);
}

void FarLine::name_as(const std::string& path)
{
    if (::symlink(m_device.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot link " + path + " to " + m_device);
    m_device = path;
}

int FarLine::unread() const
{
    int count = 0;
    return m_slave >= 0 && ::ioctl(m_slave, TIOCINQ, &count) == 0 ? count : -1;
}

void FarLine::hang_up()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_far >= 0)
        ::close(m_far);
    m_far = -1;
    m_program.reset();
}

// Copies between the far program's socket and the line, holding the bytes
// of either side once its limit is reached.
void FarLine::copy_loop(int socket)
{
    std::string to_line, to_program;
    char block[16384];
    bool program_ended = false;
    auto began = Clock::now();
    while (!m_stop) {
        size_t room = m_limit > m_forwarded ? m_limit - m_forwarded : 0;
        size_t input_room = m_input_limit > m_taken ? m_input_limit - m_taken : 0;
        if (size_t pace = m_input_pace) {
            auto allowed = size_t(std::chrono::duration<double>(Clock::now() - began).count() * double(pace));
            input_room = std::min(input_room, allowed > m_taken ? allowed - m_taken : 0);
        }
        short socket_events = short((room > 0 && !program_ended && to_line.size() < 65536 ? POLLIN : 0)
                                    | (to_program.empty() || program_ended ? 0 : POLLOUT));
        pollfd fds[2] = {{socket_events ? socket : -1, socket_events, 0},
                         {m_far, short((to_program.size() < 65536 && input_room > 0 ? POLLIN : 0)
                                       | (to_line.empty() ? 0 : POLLOUT)), 0}};
        if (::poll(fds, 2, 20) < 0 && errno != EINTR)
            return;
        if (room > 0 && (fds[0].revents & (POLLIN | POLLHUP))) {
            ssize_t n = ::read(socket, block, std::min(sizeof block, room));
            if (n > 0) {
                to_line.append(block, size_t(n));
                m_forwarded += size_t(n);
            } else if (n == 0) {
                program_ended = true;
            }
        }
        if (input_room > 0 && (fds[1].revents & POLLIN)) {
            ssize_t n = ::read(m_far, block, std::min(sizeof block, input_room));
            if (n > 0) {
                to_program.append(block, size_t(n));
                m_taken += size_t(n);
            }
        }
        if (!to_line.empty()) {
            ssize_t n = ::write(m_far, to_line.data(), to_line.size());
            if (n > 0)
                to_line.erase(0, size_t(n));
        }
        if (!to_program.empty() && program_ended)
            to_program.clear();
        if (!to_program.empty()) {
            ssize_t n = ::send(socket, to_program.data(), to_program.size(), MSG_NOSIGNAL);
            if (n > 0)
                to_program.erase(0, size_t(n));
        }
    }
}

} // namespace daxi::test
