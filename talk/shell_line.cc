// The shell gets a session of its own with the pseudo-terminal as its
// controlling terminal, like a login on a serial console.
#include "shell_line.hh"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "failure_text.hh"
#include "search_path.hh"
#include "window_size.hh"

extern char** environ;

namespace daxi::talk {

namespace {

namespace fs = std::filesystem;

// Where Debian puts lrzsz; added to the shell's PATH when not on it already.
constexpr std::string_view lrzsz_folder = "/usr/bin";

std::string shell_path()
{
    const char* shell = std::getenv("SHELL");
    if (shell && *shell == '/' && ::access(shell, X_OK) == 0)
        return shell;
    return "/bin/sh";
}

bool path_has(std::string_view path, std::string_view folder)
{
    const auto entries = path_entries(path);
    return std::ranges::find(entries, folder) != entries.end();
}

// Our environment with PATH reaching lrzsz and without the line we were
// handed, which is not the shell's.
std::vector<std::string> shell_environment()
{
    std::vector<std::string> entries;
    bool has_path = false;
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        if (text.starts_with("DAXI_LINE_"))
            continue;
        if (text.starts_with("PATH=")) {
            has_path = true;
            std::string path(text);
            if (!path_has(text.substr(5), lrzsz_folder))
                path.append(":").append(lrzsz_folder);
            entries.push_back(std::move(path));
            continue;
        }
        entries.emplace_back(text);
    }
    if (!has_path)
        entries.push_back("PATH=/usr/local/bin:/usr/bin:/bin");
    return entries;
}

// In the child between fork and exec: only calls that are safe there.
[[noreturn]] void become_shell(const char* slave, const char* folder, char* const argv[], char* const envp[])
{
    ::setsid();
    int fd = ::open(slave, O_RDWR);
    if (fd < 0)
        ::_exit(127);
    ::ioctl(fd, TIOCSCTTY, 0);
    ::dup2(fd, 0);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    if (fd > 2)
        ::close(fd);
    if (::chdir(folder) != 0)
        ::_exit(127);
    ::execve(argv[0], argv, envp);
    ::_exit(127);
}

} // namespace

std::unique_ptr<ShellLine> ShellLine::start(const std::string& folder, int size_from, std::string& message)
{
    std::error_code error;
    fs::create_directories(folder, error);
    if (error || !fs::is_directory(folder)) {
        message = "cannot make the loopback folder " + folder + (error ? ": " + error.message() : "");
        return nullptr;
    }
    std::unique_ptr<ShellLine> line(new ShellLine(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC), folder));
    const Descriptor& master = line->m_master;
    if (master.get() < 0 || ::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) {
        message = failure_text("cannot make a pseudo-terminal for the loopback shell");
        return nullptr;
    }
    char slave[128];
    if (::ptsname_r(master.get(), slave, sizeof slave) != 0) {
        message = failure_text("cannot name the loopback's pseudo-terminal");
        return nullptr;
    }
    if (const auto known = window_size(size_from)) {
        winsize size {};
        size.ws_col = static_cast<unsigned short>(known->columns);
        size.ws_row = static_cast<unsigned short>(known->rows);
        ::ioctl(master.get(), TIOCSWINSZ, &size);
    }

    std::string shell = shell_path();
    std::vector<std::string> environment = shell_environment();
    std::vector<char*> envp;
    for (auto& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string interactive = "-i";
    char* argv[] = {shell.data(), interactive.data(), nullptr};

    pid_t pid = ::fork();
    if (pid < 0) {
        message = failure_text("cannot start the loopback shell");
        return nullptr;
    }
    if (pid == 0)
        become_shell(slave, folder.c_str(), argv, envp.data());
    line->m_pid = pid;
    int flags = ::fcntl(master.get(), F_GETFL);
    ::fcntl(master.get(), F_SETFL, flags | O_NONBLOCK);
    return line;
}

ShellLine::~ShellLine()
{
    if (m_master.get() >= 0)
        m_master.close_checked();
    if (m_pid < 0)
        return;
    // The hang-up ends an interactive shell at once; one that holds on is
    // killed with its whole session.
    using namespace std::chrono_literals;
    auto deadline = std::chrono::steady_clock::now() + 2s;
    while (::waitpid(m_pid, nullptr, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(-m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
}

ssize_t ShellLine::read(char* data, size_t size)
{
    ssize_t got = ::read(m_master.get(), data, size);
    // The master reads EIO once no process holds the shell's side open.
    if (got < 0 && errno == EIO)
        return 0;
    return got;
}

ssize_t ShellLine::write(const char* data, size_t size)
{
    return ::write(m_master.get(), data, size);
}

} // namespace daxi::talk
