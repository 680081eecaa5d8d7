#include "ssh_line.hh"
#include "failure_text.hh"

#include <cerrno>
#include <cstring>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <system_error>
#include <thread>

namespace daxi::line {

namespace {

using Clock = std::chrono::steady_clock;

int queued(int fd)
{
    int bytes = 0;
    return ::ioctl(fd, SIOCOUTQ, &bytes) == 0 ? bytes : 0;
}

} // namespace

SshLine::SshLine(std::string word, Descriptor line, std::unique_ptr<SshRelay> relay)
    : m_word(std::move(word)), m_line(std::move(line)), m_relay(std::move(relay))
{
}

std::unique_ptr<SshLine> SshLine::open(const NetworkAddress& address, const SshOptions& options,
                                       std::string& message)
{
    auto session = SshSession::open(address, options, message);
    if (!session)
        return nullptr;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0) {
        message = failure_text("port " + address.word + ": cannot make the line's socket pair");
        return nullptr;
    }
    Descriptor line(ends[0]);
    std::unique_ptr<SshRelay> relay;
    try {
        relay = std::make_unique<SshRelay>(std::move(session), Descriptor(ends[1]));
    } catch (const std::system_error& error) {
        message = "port " + address.word + ": cannot start the line's relay: " + error.code().message();
        return nullptr;
    }
    return std::unique_ptr<SshLine>(new SshLine(address.word, std::move(line), std::move(relay)));
}

SshLine::~SshLine()
{
    drain(std::chrono::seconds(2));
    m_relay.reset();
}

ssize_t SshLine::read(char* data, size_t size)
{
    ssize_t got = ::recv(m_line.get(), data, size, MSG_DONTWAIT);
    if (got < 0 && (errno == ECONNRESET || errno == EPIPE))
        return 0;
    return got;
}

ssize_t SshLine::write(const char* data, size_t size)
{
    if (size == 0)
        return 0;
    return ::send(m_line.get(), data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
}

void SshLine::drain(std::chrono::milliseconds bound)
{
    auto deadline = Clock::now() + bound;
    while (Clock::now() < deadline) {
        // Read in this order: the relay marks what it holds before it takes it.
        bool in_pair = queued(m_line.get()) > 0;
        bool held = m_relay->holding();
        if (!in_pair && !held && queued(m_relay->connection_fd()) <= 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace daxi::line
