// The serial port at the far side of an rfc2217: line: the requests that set
// it up (speed, always 8N1, flow control) and the check of the server's
// answers to them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace daxi::line {

namespace com_port {
// Our requests; the server answers each with its code plus 100.
constexpr unsigned char set_baudrate = 1, set_datasize = 2, set_parity = 3, set_stopsize = 4, set_control = 5;
constexpr unsigned char answer_offset = 100;
constexpr unsigned char parity_none = 1, one_stop_bit = 1;
constexpr unsigned char control_no_flow = 1, control_hardware_flow = 3;
} // namespace com_port

struct ComPortSettings {
    std::optional<unsigned long> speed;  // left as the server has it when absent
    bool hardware_flow = false;          // RTS/CTS
};

// One request and the answer it must get.
struct ComPortRequest {
    unsigned char code = 0;
    unsigned long value = 0;
    std::string payload() const;  // code and value as they go in the subnegotiation
};

// What sets the port to the settings: speed when given, 8 data bits, no
// parity, one stop bit, the flow control.
std::vector<ComPortRequest> com_port_requests(const ComPortSettings& settings);

// Matches the server's answers to the requests sent.
class ComPortCheck {
public:
    explicit ComPortCheck(std::vector<ComPortRequest> requests) : m_requests(std::move(requests)) {}

    // One answer payload (code plus 100, then the value); others are ignored.
    void take(std::string_view answer);
    bool complete() const;
    // What the server set otherwise than asked; empty when all is as asked.
    const std::string& problem() const { return m_problem; }
    // The requests not yet answered, for a message.
    std::string missing() const;

private:
    std::vector<ComPortRequest> m_requests;
    std::vector<bool> m_answered = std::vector<bool>(m_requests.size(), false);
    std::string m_problem;
};

} // namespace daxi::line
