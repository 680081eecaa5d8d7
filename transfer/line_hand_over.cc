#include "line_hand_over.hh"

#include <cstdlib>

#include <fcntl.h>

namespace daxi::transfer {

namespace {

std::optional<std::string> current(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void put_back(const char* name, const std::optional<std::string>& value)
{
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

} // namespace

LineHandOver::LineHandOver(int fd, const std::string& port_word)
    : m_fd(fd), m_flags(::fcntl(fd, F_GETFD)), m_fd_before(current("DAXI_LINE_FD")),
      m_port_before(current("DAXI_LINE_PORT"))
{
    if (m_flags >= 0)
        ::fcntl(fd, F_SETFD, m_flags & ~FD_CLOEXEC);
    ::setenv("DAXI_LINE_FD", std::to_string(fd).c_str(), 1);
    ::setenv("DAXI_LINE_PORT", port_word.c_str(), 1);
}

LineHandOver::~LineHandOver()
{
    if (m_flags >= 0)
        ::fcntl(m_fd, F_SETFD, m_flags);
    put_back("DAXI_LINE_FD", m_fd_before);
    put_back("DAXI_LINE_PORT", m_port_before);
}

} // namespace daxi::transfer
