#include "far_program.hh"

#include <stdexcept>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

namespace daxi::test {

FarProgram::FarProgram(const std::vector<std::string>& argv, const std::string& folder)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        throw std::runtime_error("socketpair failed");
    // In memory: a file in the folder would be one more file the test sees there.
    m_errors = ::memfd_create("far-side-errors", MFD_CLOEXEC);
    m_child.emplace(argv, folder, pair[1], pair[1], m_errors);
    ::close(pair[1]);
    m_fd = pair[0];
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
}

FarProgram::~FarProgram()
{
    m_child.reset();
    ::close(m_fd);
    if (m_errors >= 0)
        ::close(m_errors);
}

std::string FarProgram::errors() const
{
    std::string text;
    char block[4096];
    ssize_t n;
    for (off_t at = 0; m_errors >= 0 && (n = ::pread(m_errors, block, sizeof block, at)) > 0; at += n)
        text.append(block, size_t(n));
    return text;
}

} // namespace daxi::test
