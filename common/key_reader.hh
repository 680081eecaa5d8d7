// Reads one key at a time from standard input: the terminal in key mode for
// the read only, bytes taken one by one so that nothing meant for a later
// child is swallowed, and a short wait to tell Esc from a sequence.
#pragma once

#include "key_decoder.hh"
#include "terminal_mode.hh"

#include <chrono>
#include <optional>
#include <string>

namespace daxi {

// How long the rest of a sequence may take after its ESC. Terminals send a
// sequence in one write, so tens of milliseconds are plenty locally.
inline constexpr std::chrono::milliseconds escape_wait{50};

class KeyReader {
public:
    KeyReader(int fd, TerminalMode& mode, KeyTable table);

    // One code: an ordinary key's, or 0 for an extended key whose scan code
    // the next call gives. nullopt when no key can ever come, on every call
    // from then on.
    std::optional<int> read_key();

private:
    std::optional<int> deliver(const Decoded& decoded);

    int m_fd;
    TerminalMode& m_mode;
    KeyTable m_table;
    std::string m_buffer;           // bytes read but not yet decoded
    std::optional<int> m_pending;   // the scan code of the last extended key
    bool m_ended = false;
};

} // namespace daxi
