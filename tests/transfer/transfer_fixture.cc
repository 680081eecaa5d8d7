// Test support for the transfer program.
#include "transfer_fixture.hh"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace daxi::test {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string write_random_file(const std::string& path, size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (auto& byte : bytes)
        byte = char(generator() & 0xFF);
    write_file(path, bytes);
    return bytes;
}

void make_folder(const std::string& path) { fs::create_directories(path); }

bool is_xmodem_copy(const std::string& original, const std::string& received)
{
    if (received.size() % 128 != 0 || received.size() < original.size() || received.size() - original.size() >= 128)
        return false;
    if (received.compare(0, original.size(), original) != 0)
        return false;
    return std::all_of(received.begin() + long(original.size()), received.end(), [](char c) { return c == 0x1A; });
}

bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds bound)
{
    auto deadline = Clock::now() + scaled(bound);
    while (Clock::now() < deadline) {
        if (condition())
            return true;
        ::poll(nullptr, 0, 10);
    }
    return condition();
}

bool wait_for_file(const std::string& path, std::chrono::milliseconds bound)
{
    return wait_for([&] { return fs::exists(path); }, bound);
}

std::unique_ptr<PtySession> start_dsz(const DszRun& run)
{
    SessionOptions options;
    options.argv.push_back(run.wrapper.empty() ? bin_path(run.program) : run.wrapper);
    options.argv.insert(options.argv.end(), run.words.begin(), run.words.end());
    options.env = default_env();
    // No hold after the summary unless a test asks for one.
    options.env.emplace("DAXI_HOLD_SECONDS", "0");
    for (const auto& [name, value] : run.env)
        options.env[name] = value;
    options.cwd = run.cwd;
    options.columns = run.columns;
    options.rows = run.rows;
    return std::make_unique<PtySession>(options);
}

DszResult run_dsz(const DszRun& run, std::chrono::milliseconds bound)
{
    auto session = start_dsz(run);
    DszResult result;
    result.status = session->wait_exit(bound);
    session->wait_quiet(std::chrono::milliseconds(50), std::chrono::milliseconds(500));
    result.screen = session->screen_text();
    return result;
}

Child::Child(const std::vector<std::string>& argv, const std::string& cwd, int stdin_fd, int stdout_fd)
{
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    m_pid = ::fork();
    if (m_pid == 0) {
        if (stdin_fd >= 0)
            ::dup2(stdin_fd, 0);
        if (stdout_fd >= 0)
            ::dup2(stdout_fd, 1);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
}

Child::~Child()
{
    if (m_pid > 0 && !m_status) {
        ::kill(m_pid, SIGKILL);
        int raw = 0;
        while (::waitpid(m_pid, &raw, 0) < 0 && errno == EINTR) {
        }
    }
}

std::optional<int> Child::wait(std::chrono::milliseconds bound)
{
    auto deadline = Clock::now() + bound;
    while (!m_status) {
        int raw = 0;
        pid_t done = ::waitpid(m_pid, &raw, WNOHANG);
        if (done == m_pid) {
            m_status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            break;
        }
        if (Clock::now() >= deadline)
            break;
        ::poll(nullptr, 0, 10);
    }
    return m_status;
}

PtyPeer::PtyPeer()
{
    char name[256];
    if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    m_device = name;
    // Neither dsz nor the peer may hold the line open behind our back.
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
    // Raw before the peer says anything: a cooked line would echo it back.
    termios raw {};
    ::tcgetattr(m_slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(m_slave, TCSANOW, &raw);
    int flags = ::fcntl(m_master, F_GETFL);
    ::fcntl(m_master, F_SETFL, flags | O_NONBLOCK);
}

PtyPeer::~PtyPeer()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    m_child.reset();
    if (m_socket >= 0)
        ::close(m_socket);
    if (m_master >= 0)
        ::close(m_master);
    ::close(m_slave);
}

void PtyPeer::start(const std::vector<std::string>& argv, const std::string& cwd)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        throw std::runtime_error("socketpair failed");
    m_child = std::make_unique<Child>(argv, cwd, pair[1], pair[1]);
    ::close(pair[1]);
    m_socket = pair[0];
    int flags = ::fcntl(m_socket, F_GETFL);
    ::fcntl(m_socket, F_SETFL, flags | O_NONBLOCK);
    m_thread = std::thread([this] { copy_loop(m_socket); });
}

void PtyPeer::hang_up()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

// Copies between the peer's socket and the master, holding the bytes of
// either side once its limit is reached.
void PtyPeer::copy_loop(int socket)
{
    std::string to_master, to_peer;
    char block[16384];
    bool peer_ended = false;
    auto began = Clock::now();
    while (!m_stop) {
        size_t room = m_limit > m_forwarded ? m_limit - m_forwarded : 0;
        size_t input_room = m_input_limit > m_taken ? m_input_limit - m_taken : 0;
        if (size_t pace = m_input_pace) {
            auto allowed = size_t(std::chrono::duration<double>(Clock::now() - began).count() * double(pace));
            input_room = std::min(input_room, allowed > m_taken ? allowed - m_taken : 0);
        }
        short socket_events = short((room > 0 && !peer_ended && to_master.size() < 65536 ? POLLIN : 0)
                                    | (to_peer.empty() || peer_ended ? 0 : POLLOUT));
        pollfd fds[2] = {{socket_events ? socket : -1, socket_events, 0},
                         {m_master, short((to_peer.size() < 65536 && input_room > 0 ? POLLIN : 0)
                                          | (to_master.empty() ? 0 : POLLOUT)), 0}};
        if (::poll(fds, 2, 20) < 0 && errno != EINTR)
            return;
        if (room > 0 && (fds[0].revents & (POLLIN | POLLHUP))) {
            ssize_t n = ::read(socket, block, std::min(sizeof block, room));
            if (n > 0) {
                to_master.append(block, size_t(n));
                m_forwarded += size_t(n);
            } else if (n == 0) {
                peer_ended = true;
            }
        }
        if (input_room > 0 && (fds[1].revents & POLLIN)) {
            ssize_t n = ::read(m_master, block, std::min(sizeof block, input_room));
            if (n > 0) {
                to_peer.append(block, size_t(n));
                m_taken += size_t(n);
            }
        }
        if (!to_master.empty()) {
            ssize_t n = ::write(m_master, to_master.data(), to_master.size());
            if (n > 0)
                to_master.erase(0, size_t(n));
        }
        if (!to_peer.empty() && peer_ended)
            to_peer.clear();
        if (!to_peer.empty()) {
            ssize_t n = ::send(socket, to_peer.data(), to_peer.size(), MSG_NOSIGNAL);
            if (n > 0)
                to_peer.erase(0, size_t(n));
        }
    }
}

namespace {

// A process as /proc shows it: its parent and its name.
struct ProcessEntry {
    pid_t pid;
    pid_t parent;
    std::string name;
    char state;
};

std::vector<ProcessEntry> processes()
{
    std::vector<ProcessEntry> found;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return found;
    while (const dirent* entry = ::readdir(proc)) {
        const pid_t pid = std::atoi(entry->d_name);
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // "PID (NAME) STATE PPID ...", and a name may hold blanks or ')'.
        const auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(text.substr(close + 1));
        ProcessEntry process{pid, 0, text.substr(open + 1, close - open - 1), '?'};
        rest >> process.state >> process.parent;
        found.push_back(process);
    }
    ::closedir(proc);
    return found;
}

} // namespace

std::optional<pid_t> child_named(pid_t parent, const std::string& name)
{
    for (const ProcessEntry& process : processes())
        if (process.parent == parent && process.name == name && process.state != 'Z')
            return process.pid;
    return std::nullopt;
}

bool running(pid_t pid)
{
    for (const ProcessEntry& process : processes())
        if (process.pid == pid)
            return process.state != 'Z';
    return false;
}

} // namespace daxi::test
