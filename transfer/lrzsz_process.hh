// One lrzsz program running as a child on a socketpair: its stdin and stdout
// are our socket, its stderr (progress and messages) a pipe to us.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "descriptor.hh"

namespace daxi::transfer {

class LrzszProcess {
public:
    // Starts argv (argv[0] looked up on PATH) in folder, or in the folder
    // folder_fd is open on when that is given; nullopt with a message when it
    // cannot be started.
    static std::optional<LrzszProcess> start(const std::vector<std::string>& argv, const std::string& folder,
                                             std::string& message, int folder_fd = -1);
    ~LrzszProcess();
    LrzszProcess(LrzszProcess&&) noexcept;
    LrzszProcess& operator=(LrzszProcess&&) = delete;
    LrzszProcess(const LrzszProcess&) = delete;

    int line_fd() const { return m_line.get(); }      // our end of its stdin/stdout
    int messages_fd() const { return m_messages.get(); }
    void close_messages() { m_messages.reset(); }

    // Asks it to stop; lrzsz then sends its cancel sequence.
    void terminate();
    void kill();
    // Reaps it without waiting; true once it has ended.
    bool poll_exit();
    bool ended() const { return m_status.has_value(); }
    // Exit status, 128+n for signal n.
    int status() const { return m_status.value_or(-1); }

private:
    LrzszProcess() = default;
    pid_t m_pid = -1;
    Descriptor m_line;
    Descriptor m_messages;
    std::optional<int> m_status;
};

} // namespace daxi::transfer
