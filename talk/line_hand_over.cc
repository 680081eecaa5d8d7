#include "line_hand_over.hh"

#include <cstdlib>

#include <fcntl.h>

#include "inherited_line.hh"

namespace daxi::talk {

LineHandOver::LineHandOver(const line::Line& line, const std::string& port_word)
{
    line::LineHandoff handoff = line::hand_off(line, port_word);
    m_fd = handoff.fd;
    m_flags = ::fcntl(m_fd, F_GETFD);
    line::keep_open_across_exec(m_fd);
    for (const std::string& entry : handoff.environment) {
        std::string name = entry.substr(0, entry.find('='));
        const char* before = std::getenv(name.c_str());
        m_found.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
        ::setenv(name.c_str(), entry.substr(name.size() + 1).c_str(), 1);
    }
}

LineHandOver::~LineHandOver()
{
    if (m_flags >= 0)
        ::fcntl(m_fd, F_SETFD, m_flags);
    for (const auto& [name, before] : m_found) {
        if (before)
            ::setenv(name.c_str(), before->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

} // namespace daxi::talk
