// The keys of a transfer, read from the terminal while it runs. The terminal
// is in key mode for the whole transfer, so nothing typed is echoed into the
// display and Ctrl+C arrives as a key.
//   Ctrl+C  ends the transfer cleanly: the other end is told, the line drained
//   Alt+N   ends it at once: nothing more goes on the line
//   Alt+B   cancels the session at both ends
//   Alt+F   skips the current file
#pragma once

#include <chrono>
#include <memory>
#include <optional>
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
    // With the terminal mode a caller holds for fd (a process has one).
    TransferKeys(int fd, TerminalMode& mode);
    // The descriptor to poll, -1 when no key can come.
    int fd() const { return m_held && !m_ended ? m_fd : -1; }
    // The keys typed so far that mean something; others are dropped.
    std::vector<TransferKey> take();

private:
    struct Held {
        explicit Held(int fd) : own(std::in_place, fd), keys(own->key_mode()) {}
        explicit Held(TerminalMode& shared) : keys(shared.key_mode()) {}
        std::optional<TerminalMode> own;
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
