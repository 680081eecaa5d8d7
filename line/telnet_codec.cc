// Option negotiation follows the "Q method": a request is answered only when
// it changes the state, so two sides never loop on each other's answers.
#include "telnet_codec.hh"

namespace daxi::line {

namespace {

constexpr size_t longest_subnegotiation = 256;
constexpr size_t answers_kept = 32;

void append_command(std::string& out, unsigned char verb, unsigned char option)
{
    out.push_back(char(telnet::iac));
    out.push_back(char(verb));
    out.push_back(char(option));
}

} // namespace

TelnetCodec::TelnetCodec(bool want_com_port) : m_want_com_port(want_com_port)
{
    m_local.fill(State::no);
    m_remote.fill(State::no);
}

bool TelnetCodec::wanted_local(unsigned char option) const
{
    return option == telnet::binary || option == telnet::suppress_go_ahead
           || (option == telnet::com_port && m_want_com_port);
}

bool TelnetCodec::wanted_remote(unsigned char option) const
{
    return option == telnet::binary || option == telnet::suppress_go_ahead;
}

std::string TelnetCodec::opening()
{
    std::string out;
    for (unsigned char option : {telnet::binary, telnet::suppress_go_ahead, telnet::com_port}) {
        if (wanted_local(option) && m_local[option] == State::no) {
            m_local[option] = State::asked;
            append_command(out, telnet::will, option);
        }
        if (wanted_remote(option) && m_remote[option] == State::no) {
            m_remote[option] = State::asked;
            append_command(out, telnet::do_, option);
        }
    }
    return out;
}

void TelnetCodec::assume_agreed()
{
    for (unsigned option = 0; option < 256; ++option) {
        if (wanted_local((unsigned char)option))
            m_local[option] = State::yes;
        if (wanted_remote((unsigned char)option))
            m_remote[option] = State::yes;
    }
}

bool TelnetCodec::ready() const
{
    return binary_out() && binary_in() && (!m_want_com_port || m_local[telnet::com_port] == State::yes);
}

void TelnetCodec::refuse(unsigned char option, bool ours, bool was_agreed)
{
    if (!m_refusal.empty())
        return;
    if (option == telnet::binary && was_agreed)
        m_refusal = std::string(ours ? "the server stopped taking binary data from us"
                                     : "the server stopped sending binary data")
                    + " (it turned telnet BINARY off), and a text-mode telnet line corrupts files";
    else if (option == telnet::binary)
        m_refusal = std::string(ours ? "the server does not take binary data from us" : "the server does not send binary data")
                    + " (it refused telnet BINARY), and a transfer over a text-mode telnet line corrupts files";
    else if (option == telnet::com_port && m_want_com_port)
        m_refusal = "the server does not offer serial port control (it refused RFC 2217 COM-PORT-OPTION); "
                    "telnet: reaches a port served without it";
}

// DO asks for an option of ours, WILL for one of the far side's: taken when
// wanted (answered only when that changes it), refused otherwise.
void TelnetCodec::on_enable(bool ours, unsigned char option, std::string& replies)
{
    auto& states = ours ? m_local : m_remote;
    if (!wanted(ours, option)) {
        append_command(replies, ours ? telnet::wont : telnet::dont, option);
        return;
    }
    if (states[option] == State::no)
        append_command(replies, ours ? telnet::will : telnet::do_, option);
    states[option] = State::yes;
}

// DONT and WONT: the option goes off, and a needed one is a refusal.
void TelnetCodec::on_disable(bool ours, unsigned char option, std::string& replies)
{
    auto& states = ours ? m_local : m_remote;
    State was = states[option];
    states[option] = State::no;
    if (was == State::yes)
        append_command(replies, ours ? telnet::wont : telnet::dont, option);
    if (was != State::no || wanted(ours, option))
        refuse(option, ours, was == State::yes);
}

void TelnetCodec::command(unsigned char verb, unsigned char option, std::string& replies)
{
    switch (verb) {
    case telnet::do_: on_enable(true, option, replies); break;
    case telnet::dont: on_disable(true, option, replies); break;
    case telnet::will: on_enable(false, option, replies); break;
    case telnet::wont: on_disable(false, option, replies); break;
    default: break;
    }
}

void TelnetCodec::end_subnegotiation()
{
    if (m_sub_option == telnet::com_port && !m_sub_payload.empty() && m_sub_payload.size() <= longest_subnegotiation) {
        if (m_answers.size() == answers_kept)
            m_answers.pop_front();
        m_answers.push_back(m_sub_payload);
    }
    m_sub_payload.clear();
}

void TelnetCodec::data_byte(unsigned char byte, std::string& data)
{
    bool drop = !binary_in() && m_after_cr && byte == 0;
    m_after_cr = !binary_in() && byte == '\r';
    if (!drop)
        data.push_back(char(byte));
}

void TelnetCodec::decode(std::string_view bytes, std::string& data, std::string& replies)
{
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        switch (m_phase) {
        case Phase::data:
            if (byte == telnet::iac)
                m_phase = Phase::command;
            else
                data_byte(byte, data);
            break;
        case Phase::command:
            if (byte == telnet::iac) {
                data_byte(byte, data);
                m_phase = Phase::data;
            } else if (byte >= telnet::will) {
                m_verb = byte;
                m_phase = Phase::option;
            } else if (byte == telnet::sb) {
                m_phase = Phase::sub_option;
            } else {
                m_phase = Phase::data;  // NOP, GA, DM and the like carry nothing for us
            }
            break;
        case Phase::option:
            command(m_verb, byte, replies);
            m_phase = Phase::data;
            break;
        case Phase::sub_option:
            m_sub_option = byte;
            m_sub_payload.clear();
            m_phase = Phase::sub_data;
            break;
        case Phase::sub_data:
            if (byte == telnet::iac)
                m_phase = Phase::sub_iac;
            else if (m_sub_payload.size() <= longest_subnegotiation)
                m_sub_payload.push_back(char(byte));
            break;
        case Phase::sub_iac:
            if (byte == telnet::iac) {
                if (m_sub_payload.size() <= longest_subnegotiation)
                    m_sub_payload.push_back(char(byte));
                m_phase = Phase::sub_data;
            } else {
                // IAC SE ends it; any other command ends it too, broken.
                end_subnegotiation();
                m_phase = Phase::data;
            }
            break;
        }
    }
}

void TelnetCodec::encode(std::string_view bytes, std::string& out) const
{
    if (binary_out()) {
        // Whole runs between IACs at a time: this is the path of the data.
        while (!bytes.empty()) {
            size_t iac = bytes.find(char(telnet::iac));
            if (iac == std::string_view::npos) {
                out.append(bytes);
                return;
            }
            out.append(bytes.substr(0, iac + 1));
            out.push_back(char(telnet::iac));
            bytes.remove_prefix(iac + 1);
        }
        return;
    }
    for (char c : bytes) {
        out.push_back(c);
        if (static_cast<unsigned char>(c) == telnet::iac)
            out.push_back(c);
        else if (c == '\r')
            out.push_back('\0');
    }
}

std::string TelnetCodec::subnegotiation(unsigned char option, std::string_view payload)
{
    std::string out {char(telnet::iac), char(telnet::sb), char(option)};
    for (char c : payload) {
        out.push_back(c);
        if (static_cast<unsigned char>(c) == telnet::iac)
            out.push_back(c);
    }
    out.push_back(char(telnet::iac));
    out.push_back(char(telnet::se));
    return out;
}

} // namespace daxi::line
