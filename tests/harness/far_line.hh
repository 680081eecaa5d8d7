// The far end of a serial line: a pseudo-terminal made here, whose device a
// test gives dsz, or the far device of a line already there (such as a pty
// pair a server serves). Behind it runs the far side, a FarProgram whose
// bytes a thread copies to and from the line; the copying can be held after
// a number of bytes either way, or paced, to catch a transfer midway.
//
// Far programs do not run on the pseudo-terminal itself: lrzsz puts the
// terminal back as it ends and can take its last answer with it.
#pragma once

#include <atomic>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "far_program.hh"

namespace daxi::test {

// What the far shell prints as its prompt.
inline constexpr const char* far_prompt = "far>";

class FarLine {
public:
    FarLine();
    explicit FarLine(const std::string& far_device);
    // The far device's line with argv started behind it.
    FarLine(const std::string& far_device, const std::vector<std::string>& argv, const std::string& folder);
    ~FarLine();
    FarLine(const FarLine&) = delete;
    FarLine& operator=(const FarLine&) = delete;

    // The device dsz opens (a line made here).
    const std::string& device() const { return m_device; }
    // Names the device by a symbolic link at path, as udev names a port;
    // device() is then that name.
    void name_as(const std::string& path);
    // That device, held open and never read, so that its settings and what
    // waits in it can be looked at after dsz has closed it.
    int slave_fd() const { return m_slave; }
    // The far end, where the far side writes and reads.
    int far_fd() const { return m_far; }

    // Runs argv in folder behind the line.
    void start(const std::vector<std::string>& argv, const std::string& folder);
    // A shell in folder on a terminal of its own, prompting far_prompt.
    void start_shell(const std::string& folder);
    // The far program, once started.
    pid_t pid() const { return m_program ? m_program->pid() : -1; }
    std::string errors() const { return m_program ? m_program->errors() : std::string(); }
    std::optional<int> wait(std::chrono::milliseconds bound)
    {
        return m_program ? m_program->wait(bound) : std::nullopt;
    }

    // Forwards at most limit bytes from the far side until release().
    void hold_after(size_t limit) { m_limit = limit; }
    // Takes at most limit bytes for the far side until release().
    void hold_input_after(size_t limit) { m_input_limit = limit; }
    void release()
    {
        m_limit = std::numeric_limits<size_t>::max();
        m_input_limit = std::numeric_limits<size_t>::max();
    }
    // Takes bytes for the far side at most this fast, as a slow line would.
    void pace_input(size_t bytes_per_second) { m_input_pace = bytes_per_second; }
    size_t forwarded() const { return m_forwarded; }
    size_t taken() const { return m_taken; }
    // Bytes the far side has sent that nobody has read yet (a line made here).
    int unread() const;

    // The far side goes: the line hangs up and its program is stopped.
    void hang_up();

private:
    void copy_loop(int socket);
    int m_far = -1;
    int m_slave = -1;
    std::string m_device;
    std::unique_ptr<FarProgram> m_program;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<size_t> m_limit{std::numeric_limits<size_t>::max()};
    std::atomic<size_t> m_forwarded{0};
    std::atomic<size_t> m_input_limit{std::numeric_limits<size_t>::max()};
    std::atomic<size_t> m_taken{0};
    std::atomic<size_t> m_input_pace{0};
};

} // namespace daxi::test
