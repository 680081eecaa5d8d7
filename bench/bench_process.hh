// A program a benchmark runs beside itself: started in a folder with its
// standard descriptors chosen, waited for by its PID, and, if it is still
// running when it goes out of scope, ended with SIGTERM and reaped.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace daxi::bench {

// What a child's standard descriptor is: one of ours, or one of these.
constexpr int to_null = -1;       // /dev/null
constexpr int as_inherited = -2;  // whatever ours is

struct ChildSetup {
    std::string cwd;
    int in = to_null, out = to_null, err = to_null;
    std::vector<std::string> env = {};  // NAME=value, over ours
};

// How a child ended: waitpid's status and the CPU it and the children it
// waited for used.
struct ChildEnd {
    int status = -1;
    double cpu_seconds = 0;
    bool succeeded() const;  // exited 0
};

class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const ChildSetup& setup);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return m_pid; }
    // Blocks until it ends (at once when it has).
    ChildEnd wait();
    // Its end, without waiting; nullopt while it runs.
    std::optional<ChildEnd> poll();
    void signal(int number) const;

private:
    std::optional<ChildEnd> reap(int options);
    pid_t m_pid = -1;
    std::optional<ChildEnd> m_end;
};

} // namespace daxi::bench
