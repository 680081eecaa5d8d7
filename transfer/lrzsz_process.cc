// Starting and ending an lrzsz child.
#include "lrzsz_process.hh"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "exit_status.hh"
#include "failure_text.hh"

namespace daxi::transfer {

std::optional<LrzszProcess> LrzszProcess::start(const std::vector<std::string>& argv, const std::string& folder,
                                                std::string& message, int folder_fd)
{
    int line[2];
    int messages[2];
    if (!make_socketpair(line)) {
        message = failure_text("cannot make a socketpair");
        return std::nullopt;
    }
    Descriptor ours(line[0]), theirs(line[1]);
    if (!make_pipe(messages)) {
        message = failure_text("cannot make a pipe");
        return std::nullopt;
    }
    Descriptor messages_read(messages[0]), messages_write(messages[1]);
#ifdef F_SETPIPE_SZ
    // lrzsz writes a progress line per block; with room for a whole
    // transfer's lines we can read them a few times a second without making
    // it wait, instead of being woken for each.
    ::fcntl(messages_write.get(), F_SETPIPE_SZ, 1 << 20);
#endif

    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0) {
        message = failure_text("cannot start " + std::string(argv.front()));
        return std::nullopt;
    }
    if (pid == 0) {
        // Its own process group: Ctrl+C reaches us, and we end it cleanly.
        ::setpgid(0, 0);
        // Nothing relays for it once we are gone, even killed outright.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD, SIGQUIT})
            ::signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::dup2(theirs.get(), 0);
        ::dup2(theirs.get(), 1);
        ::dup2(messages_write.get(), 2);
        bool entered = folder_fd >= 0 ? ::fchdir(folder_fd) == 0 : folder.empty() || ::chdir(folder.c_str()) == 0;
        if (!entered) {
            dprintf(2, "cannot enter %s: %s\n", folder.c_str(), std::strerror(errno));
            ::_exit(126);
        }
        ::execvp(args[0], args.data());
        dprintf(2, "cannot run %s: %s (is lrzsz installed?)\n", args[0], std::strerror(errno));
        ::_exit(127);
    }
    ::setpgid(pid, pid);

    LrzszProcess process;
    process.m_pid = pid;
    process.m_line = std::move(ours);
    process.m_messages = std::move(messages_read);
    set_nonblocking(process.m_line.get(), true);
    set_nonblocking(process.m_messages.get(), true);
    return process;
}

LrzszProcess::LrzszProcess(LrzszProcess&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)),
      m_line(std::move(other.m_line)),
      m_messages(std::move(other.m_messages)),
      m_status(other.m_status)
{
}

void LrzszProcess::terminate()
{
    if (m_pid > 0 && !m_status)
        ::kill(m_pid, SIGTERM);
}

void LrzszProcess::kill()
{
    if (m_pid > 0 && !m_status)
        ::kill(m_pid, SIGKILL);
}

bool LrzszProcess::poll_exit()
{
    if (m_status)
        return true;
    if (m_pid <= 0)
        return true;
    int raw = 0;
    pid_t done = ::waitpid(m_pid, &raw, WNOHANG);
    if (done == m_pid) {
        m_status = exit_status_of(raw);
        return true;
    }
    if (done < 0 && errno == ECHILD) {
        m_status = -1;
        return true;
    }
    return false;
}

LrzszProcess::~LrzszProcess()
{
    if (m_pid > 0 && !m_status) {
        ::kill(m_pid, SIGKILL);
        int raw = 0;
        while (::waitpid(m_pid, &raw, 0) < 0 && errno == EINTR) {
        }
    }
}

} // namespace daxi::transfer
