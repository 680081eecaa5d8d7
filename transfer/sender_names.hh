// The names a sender gives, checked before lrzsz is given them. lrzsz
// refuses a name that leads out of its folder only by dying with a line
// about a signal, looks an absolute name up first, telling the sender (by
// skipping, or by crashing) what exists on this machine, and its YMODEM
// receiver crashes on a name it has already written. A name we refuse
// never reaches it: lrzsz is stopped before the bytes that end the header
// are passed on, and the summary says why.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "command_line.hh"
#include "ymodem_watch.hh"
#include "zmodem_sender_watch.hh"

namespace daxi::transfer {

// Why a sender's name is refused; nullopt when it may be used.
std::optional<std::string> refused_name(std::string_view name);

struct Refusal {
    std::string name;
    std::string why;
};

class NameGuard {
public:
    NameGuard(Protocol protocol, const ZmodemSenderWatch& zmodem, const YmodemWatch& ymodem)
        : m_protocol(protocol), m_zmodem(zmodem), m_ymodem(ymodem)
    {
    }
    // After the watches have read the sender's bytes and before lrzsz has:
    // true the first time a name is to be refused.
    bool check();
    const std::optional<Refusal>& refusal() const { return m_refusal; }

private:
    std::optional<std::string> why_refused(size_t index) const;

    Protocol m_protocol;
    const ZmodemSenderWatch& m_zmodem;
    const YmodemWatch& m_ymodem;
    size_t m_checked = 0;  // names looked at so far
    std::optional<Refusal> m_refusal;
};

} // namespace daxi::transfer
