// What the transfer tests share: random files, dsz run in a pseudo-terminal,
// and a peer at the far end of a pseudo-terminal line.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pty_session.hh"
#include "temp_dir.hh"
#include "test_files.hh"

namespace daxi::test {

// Writes size random bytes (fixed by seed) to path and returns them.
std::string write_random_file(const std::string& path, size_t size, unsigned seed);
void make_folder(const std::string& path);

// XMODEM pads a file with 0x1A to a multiple of 128 bytes.
bool is_xmodem_copy(const std::string& original, const std::string& received);

// Waits, at most bound (scaled), for a condition to hold; whether it does.
bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds bound);
// Waits, at most bound (scaled), for a file to exist.
bool wait_for_file(const std::string& path, std::chrono::milliseconds bound);

struct DszRun {
    DszRun(std::vector<std::string> words_, std::map<std::string, std::string> env_ = {}, std::string cwd_ = {})
        : words(std::move(words_)), env(std::move(env_)), cwd(std::move(cwd_))
    {
    }
    std::vector<std::string> words;              // after the program name
    std::map<std::string, std::string> env;      // added to the clean environment, which holds DAXI_HOLD_SECONDS=0
    std::string cwd;
    std::string program = "dsz";
    std::string wrapper;                         // a program that runs dsz, words and all
    int columns = 400;   // wide enough that no line wraps, whatever TMPDIR is
    int rows = 25;
};

std::unique_ptr<PtySession> start_dsz(const DszRun& run);

// A finished run: exit status (nullopt: still running at the bound) and screen.
struct DszResult {
    std::optional<int> status;
    std::string screen;
};
DszResult run_dsz(const DszRun& run, std::chrono::milliseconds bound = std::chrono::seconds(60));

// From /proc: a live child of parent by its name, and whether pid still runs.
std::optional<pid_t> child_named(pid_t parent, const std::string& name);
bool running(pid_t pid);

// A child process with a chosen working folder; killed and reaped at the end.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::string& cwd, int stdin_fd = -1, int stdout_fd = -1);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    std::optional<int> wait(std::chrono::milliseconds bound);
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// The far end of a serial line: a pseudo-terminal whose slave dsz opens,
// and, when started, an lrzsz program on a socketpair whose bytes a thread
// copies to and from the master. The copying can be held after a number of
// bytes from the peer, or to it, to catch a transfer midway.
class PtyPeer {
public:
    PtyPeer();
    ~PtyPeer();
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    const std::string& device() const { return m_device; }
    int slave_fd() const { return m_slave; }
    int master_fd() const { return m_master; }

    // Forwards at most limit bytes from the peer until release().
    void hold_after(size_t limit) { m_limit = limit; }
    // Takes at most limit bytes for the peer until release().
    void hold_input_after(size_t limit) { m_input_limit = limit; }
    void release()
    {
        m_limit = std::numeric_limits<size_t>::max();
        m_input_limit = std::numeric_limits<size_t>::max();
    }
    // Takes bytes for the peer at most this fast, as a slow line would.
    void pace_input(size_t bytes_per_second) { m_input_pace = bytes_per_second; }
    size_t forwarded() const { return m_forwarded; }
    size_t taken() const { return m_taken; }

    void start(const std::vector<std::string>& argv, const std::string& cwd);
    // The peer program's process, once started.
    pid_t pid() const { return m_child ? m_child->pid() : -1; }
    // Closes the master: the line hangs up.
    void hang_up();

private:
    void copy_loop(int socket);
    int m_master = -1;
    int m_slave = -1;
    std::string m_device;
    std::unique_ptr<Child> m_child;
    int m_socket = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<size_t> m_limit{std::numeric_limits<size_t>::max()};
    std::atomic<size_t> m_forwarded{0};
    std::atomic<size_t> m_input_limit{std::numeric_limits<size_t>::max()};
    std::atomic<size_t> m_taken{0};
    std::atomic<size_t> m_input_pace{0};
};

} // namespace daxi::test
