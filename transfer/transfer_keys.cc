#include "transfer_keys.hh"

#include <algorithm>
#include <cerrno>
#include <optional>

#include <poll.h>
#include <unistd.h>

#include "key_reader.hh"
#include "key_table.hh"

namespace daxi::transfer {

namespace {

constexpr size_t read_limit = 256;  // a paste of junk is taken a turn at a time

std::optional<TransferKey> meaning(const KeyCode& key)
{
    constexpr int ctrl_c = 3;
    if (key == ordinary_key(ctrl_c))
        return TransferKey::end_cleanly;
    const std::pair<char, TransferKey> alt_keys[] = {
        {'n', TransferKey::end_at_once}, {'b', TransferKey::cancel_session}, {'f', TransferKey::skip_file}};
    for (const auto& [letter, what] : alt_keys)
        if (key == alt_form(ordinary_key(letter)))
            return what;
    return std::nullopt;
}

} // namespace

TransferKeys::TransferKeys(int fd) : m_fd(fd)
{
    // In the background a change of mode would stop us (SIGTTOU); the keys
    // are the foreground's then.
    if (!::isatty(fd) || ::tcgetpgrp(fd) != ::getpgrp())
        return;
    m_held = std::make_unique<Held>(fd);
    if (!m_held->own->is_terminal())
        m_held.reset();
    else
        m_table = builtin_key_sequences();
}

TransferKeys::TransferKeys(int fd, TerminalMode& mode) : m_fd(fd)
{
    if (!mode.is_terminal() || ::tcgetpgrp(fd) != ::getpgrp())
        return;
    m_held = std::make_unique<Held>(mode);
    m_table = builtin_key_sequences();
}

// Reads what the terminal has, after waiting at most wait for the first byte.
bool TransferKeys::read_waiting(std::chrono::milliseconds wait)
{
    bool got = false;
    while (m_buffer.size() < read_limit) {
        pollfd ready{m_fd, POLLIN, 0};
        int n = ::poll(&ready, 1, got ? 0 : int(wait.count()));
        if (n <= 0)
            break;
        char byte = 0;
        ssize_t read = ::read(m_fd, &byte, 1);
        if (read <= 0) {
            m_ended = read == 0 || (errno != EINTR && errno != EAGAIN);
            break;
        }
        m_buffer += byte;
        got = true;
    }
    return got;
}

std::vector<TransferKey> TransferKeys::take()
{
    std::vector<TransferKey> keys;
    if (fd() < 0)
        return keys;
    read_waiting(std::chrono::milliseconds(0));
    while (!m_buffer.empty()) {
        Decoded decoded = decode_key(m_buffer, m_table, true);
        // An Esc may start a sequence whose rest is on its way.
        if (decoded.status == DecodeStatus::partial && !m_ended && read_waiting(escape_wait))
            continue;
        if (decoded.status == DecodeStatus::partial)
            decoded = decode_key(m_buffer, m_table, false);
        m_buffer.erase(0, std::max<size_t>(decoded.length, 1));
        if (decoded.status != DecodeStatus::complete)
            continue;
        if (auto what = meaning(decoded.key))
            keys.push_back(*what);
    }
    return keys;
}

} // namespace daxi::transfer
