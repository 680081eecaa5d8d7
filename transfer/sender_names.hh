// The names a sender gives, checked before lrzsz is given them. lrzsz
// refuses a name that leads out of its folder only by dying with a line
// about a signal, and looks an absolute name up first, telling the sender
// (by skipping, or by crashing) what exists on this machine. A name we
// refuse never reaches it: lrzsz is stopped before the bytes that end the
// header are passed on, and the summary says why.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "command_line.hh"
#include "zmodem_sender_watch.hh"

namespace daxi::transfer {

// Why a sender's name is refused; nullopt when it may be used.
std::optional<std::string> refused_name(std::string_view name);

// A YMODEM sender's bytes, read for the name in each header block: block
// 0 at the start or after an EOT (block numbers wrap to 0 in a long file).
class YmodemNameWatch {
public:
    void feed(std::string_view bytes);
    const std::vector<std::string>& names() const { return m_names; }

private:
    std::string m_block;        // the block being read, from its first byte
    size_t m_block_length = 0;  // 0: between blocks
    bool m_header_next = true;
    bool m_data_since_header = true;
    std::vector<std::string> m_names;
};

struct Refusal {
    std::string name;
    std::string why;
};

class NameGuard {
public:
    NameGuard(Protocol protocol, const ZmodemSenderWatch& zmodem) : m_protocol(protocol), m_zmodem(zmodem) {}
    // With the sender's bytes, after the ZMODEM watch has read them and
    // before lrzsz has: true the first time a name is to be refused.
    bool feed(std::string_view bytes);
    const std::optional<Refusal>& refusal() const { return m_refusal; }

private:
    Protocol m_protocol;
    const ZmodemSenderWatch& m_zmodem;
    YmodemNameWatch m_ymodem;
    size_t m_checked = 0;  // names looked at so far
    std::optional<Refusal> m_refusal;
};

} // namespace daxi::transfer
