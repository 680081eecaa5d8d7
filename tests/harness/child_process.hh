// Processes a test starts: owned, reaped, and found again through /proc.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace daxi::test {

// A child process in a chosen working folder, its standard input and output
// on the descriptors given (else the test's own) and its errors in the file
// descriptor errors_fd (else /dev/null); killed and reaped at the end.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::string& cwd, int stdin_fd = -1, int stdout_fd = -1,
          int errors_fd = -1);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Its exit status, if it ended within bound (128 + n for a signal).
    std::optional<int> wait(std::chrono::milliseconds bound);
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

// A process of somebody else's, stopped (SIGSTOP) for as long as this
// lives and then killed: a far side held midway.
class StoppedProcess {
public:
    explicit StoppedProcess(pid_t pid);
    ~StoppedProcess();
    StoppedProcess(const StoppedProcess&) = delete;
    StoppedProcess& operator=(const StoppedProcess&) = delete;
    bool stopped() const { return m_stopped; }

private:
    pid_t m_pid;
    bool m_stopped;
};

// From /proc: a live child of parent by its name, and whether pid still runs.
std::optional<pid_t> child_named(pid_t parent, const std::string& name);
bool running(pid_t pid);

} // namespace daxi::test
