#include "scripted_server.hh"

#include <cerrno>
#include <stdexcept>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace daxi::test {

ScriptedServer::ScriptedServer(std::vector<Step> steps, End end)
    : m_listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(m_listener.get(), reinterpret_cast<sockaddr*>(&address), size) != 0
        || ::listen(m_listener.get(), 4) != 0
        || ::getsockname(m_listener.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1");
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this, steps = std::move(steps), end] { play(steps, end); });
}

ScriptedServer::~ScriptedServer()
{
    m_stop = true;
    m_thread.join();
}

bool ScriptedServer::wait_for(int fd, short events)
{
    while (!m_stop) {
        pollfd ready {fd, events, 0};
        if (::poll(&ready, 1, 10) > 0)
            return true;
    }
    return false;
}

void ScriptedServer::play(const std::vector<Step>& steps, End end)
{
    if (!wait_for(m_listener.get(), POLLIN))
        return;
    Descriptor connection(::accept4(m_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    std::string received;
    char buffer[4096];
    for (size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        while (received.find(step.wait_for) == std::string::npos) {
            if (!wait_for(connection.get(), POLLIN))
                return;
            ssize_t n = ::recv(connection.get(), buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            received.append(buffer, size_t(n));
        }
        if (end == End::flood && i + 1 == steps.size())
            return flood(connection.get(), step.send);
        ::send(connection.get(), step.send.data(), step.send.size(), MSG_NOSIGNAL);
    }
    while (end == End::stay && wait_for(connection.get(), POLLIN)
           && ::recv(connection.get(), buffer, sizeof buffer, 0) > 0) {
    }
}

void ScriptedServer::flood(int fd, const std::string& bytes)
{
    std::string run;
    while (run.size() < 64 * 1024)
        run += bytes;
    size_t at = 0;  // whole runs, so that no command is cut
    while (wait_for(fd, POLLOUT)) {
        ssize_t n = ::send(fd, run.data() + at, run.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
        if (n > 0) {
            m_flooded += size_t(n);
            at = (at + size_t(n)) % run.size();
        }
    }
}

std::string bytes_of(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(char(v));
    return out;
}

} // namespace daxi::test
