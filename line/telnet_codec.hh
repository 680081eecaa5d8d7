// The telnet layer of a network line, both ways: the bytes of the far side
// in, its data and our answers out; our data in, the bytes to send out.
// Binary mode and suppress-go-ahead are asked for both ways (and the
// com-port option on our side when wanted); every other option is refused.
// Until binary mode is agreed a CR goes as CR NUL and CR NUL comes as CR.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace daxi::line {

namespace telnet {
constexpr unsigned char se = 240, nop = 241, data_mark = 242, ga = 249, sb = 250;
constexpr unsigned char will = 251, wont = 252, do_ = 253, dont = 254, iac = 255;
constexpr unsigned char binary = 0, echo = 1, suppress_go_ahead = 3, com_port = 44;
} // namespace telnet

class TelnetCodec {
public:
    explicit TelnetCodec(bool want_com_port);

    // Our requests, sent once when the connection opens.
    std::string opening();
    // For a connection another program opened and agreed: every option we
    // want is taken as agreed.
    void assume_agreed();

    // Bytes from the far side, split anywhere: its data is appended to data,
    // our answers to its requests to replies.
    void decode(std::string_view bytes, std::string& data, std::string& replies);

    // Our data as it goes on the connection, appended to out.
    void encode(std::string_view bytes, std::string& out) const;

    // IAC SB option payload IAC SE, with IAC doubled in the payload.
    static std::string subnegotiation(unsigned char option, std::string_view payload);

    // Binary mode agreed both ways, and the com-port option when asked for.
    bool ready() const;
    bool binary_out() const { return m_local[telnet::binary] == State::yes; }
    bool binary_in() const { return m_remote[telnet::binary] == State::yes; }
    // What the far side refused that the line needs; empty while nothing is.
    const std::string& refusal() const { return m_refusal; }

    // The payloads of the far side's com-port subnegotiations, oldest first
    // (the last few kept).
    std::deque<std::string>& com_port_answers() { return m_answers; }

private:
    enum class State : uint8_t { no, asked, yes };
    enum class Phase : uint8_t { data, command, option, sub_option, sub_data, sub_iac };

    void command(unsigned char verb, unsigned char option, std::string& replies);
    // ours: an option of ours (DO, DONT), else the far side's (WILL, WONT).
    void on_enable(bool ours, unsigned char option, std::string& replies);
    void on_disable(bool ours, unsigned char option, std::string& replies);
    void end_subnegotiation();
    void refuse(unsigned char option, bool ours, bool was_agreed);
    bool wanted_local(unsigned char option) const;
    bool wanted_remote(unsigned char option) const;
    bool wanted(bool ours, unsigned char option) const { return ours ? wanted_local(option) : wanted_remote(option); }
    void data_byte(unsigned char byte, std::string& data);

    bool m_want_com_port;
    std::array<State, 256> m_local {};   // what we do (WILL/WONT)
    std::array<State, 256> m_remote {};  // what the far side does (DO/DONT)
    Phase m_phase = Phase::data;
    unsigned char m_verb = 0;
    unsigned char m_sub_option = 0;
    std::string m_sub_payload;
    bool m_after_cr = false;
    std::string m_refusal;
    std::deque<std::string> m_answers;
};

} // namespace daxi::line
