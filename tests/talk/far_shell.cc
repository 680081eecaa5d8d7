#include "far_shell.hh"

#include <csignal>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace daxi::test {

FarShell::FarShell(const TempDir& work, const std::string& folder) : m_device(work / "ttyFAR")
{
    // socat waits for the device to be opened before it starts the shell,
    // whose prompt then goes to whoever reads it.
    m_socat = std::make_unique<Child>(
        std::vector<std::string>{"socat", "PTY,link=" + m_device + ",rawer,wait-slave",
                                 std::string("EXEC:env PS1=") + far_prompt + " sh -i,pty,setsid,ctty,stderr,sane"},
        folder);
    if (!wait_for_file(m_device, scaled(std::chrono::seconds(10))))
        throw std::runtime_error("socat made no device at " + m_device);
    m_held = ::open(m_device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m_held < 0)
        throw std::runtime_error("cannot open " + m_device);
}

FarShell::~FarShell()
{
    if (m_held >= 0)
        ::close(m_held);
}

int FarShell::unread() const
{
    int count = 0;
    return ::ioctl(m_held, TIOCINQ, &count) == 0 ? count : -1;
}

void FarShell::kill()
{
    ::kill(m_socat->pid(), SIGKILL);
    m_socat->wait(scaled(std::chrono::seconds(10)));
}

} // namespace daxi::test
