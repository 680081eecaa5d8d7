// The keys of a transfer, read from the terminal while it runs. The terminal
// is in key mode for the whole transfer, so nothing typed is echoed into the
// display and Ctrl+C arrives as a key.
//   Ctrl+C  ends the transfer cleanly: the other end is told, the line drained
//   Alt+N   ends it at once: nothing more goes on the line
//   Alt+B   cancels the session at both ends
//   Alt+F   would skip the current file; lrzsz cannot be made to midway
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "key_decoder.hh"
#include "terminal_mode.hh"

namespace daxi::transfer {

enum class TransferKey { end_cleanly, end_at_once, cancel_session, skip_file };

class TransferKeys {
public:
    // fd is standard input; nothing is read from it unless it is a terminal
    // and we are in its foreground.
    explicit TransferKeys(int fd);
    // The descriptor to poll, -1 when no key can come.
    int fd() const { return m_held && !m_ended ? m_fd : -1; }
    // The keys typed so far that mean something; others are dropped.
    std::vector<TransferKey> take();

private:
    struct Held {
        explicit Held(int fd) : mode(fd), keys(mode.key_mode()) {}
        TerminalMode mode;
        TerminalMode::Scope keys;
    };
    bool read_waiting(std::chrono::milliseconds wait);

    int m_fd;
    std::unique_ptr<Held> m_held;
    KeyTable m_table;
    std::string m_buffer;
    bool m_ended = false;
};

} // namespace daxi::transfer
