// Serial port requests and their answers.
#include "com_port_control.hh"

namespace daxi::line {

namespace {

std::string_view request_name(unsigned char code)
{
    switch (code) {
    case com_port::set_baudrate: return "speed";
    case com_port::set_datasize: return "data bits";
    case com_port::set_parity: return "parity";
    case com_port::set_stopsize: return "stop bits";
    case com_port::set_control: return "flow control";
    default: return "setting";
    }
}

std::string value_text(unsigned char code, unsigned long value)
{
    switch (code) {
    case com_port::set_baudrate: return std::to_string(value) + " bit/s";
    case com_port::set_parity: return value == com_port::parity_none ? "none" : "code " + std::to_string(value);
    case com_port::set_control:
        return value == com_port::control_no_flow         ? "none"
               : value == com_port::control_hardware_flow ? "RTS/CTS"
                                                          : "code " + std::to_string(value);
    default: return std::to_string(value);
    }
}

size_t value_size(unsigned char code) { return code == com_port::set_baudrate ? 4 : 1; }

} // namespace

std::string ComPortRequest::payload() const
{
    std::string out(1, char(code));
    for (size_t i = value_size(code); i-- > 0;)
        out.push_back(char((value >> (8 * i)) & 0xFF));
    return out;
}

std::vector<ComPortRequest> com_port_requests(const ComPortSettings& settings)
{
    std::vector<ComPortRequest> requests;
    if (settings.speed)
        requests.push_back({com_port::set_baudrate, *settings.speed});
    requests.push_back({com_port::set_datasize, 8});
    requests.push_back({com_port::set_parity, com_port::parity_none});
    requests.push_back({com_port::set_stopsize, com_port::one_stop_bit});
    requests.push_back({com_port::set_control,
                        settings.hardware_flow ? com_port::control_hardware_flow : com_port::control_no_flow});
    return requests;
}

void ComPortCheck::take(std::string_view answer)
{
    if (answer.empty())
        return;
    auto code = static_cast<unsigned char>(answer.front()) - com_port::answer_offset;
    for (size_t i = 0; i < m_requests.size(); ++i) {
        const ComPortRequest& request = m_requests[i];
        if (request.code != code || m_answered[i])
            continue;
        size_t size = value_size(request.code);
        if (answer.size() < 1 + size)
            return;
        unsigned long value = 0;
        for (size_t k = 0; k < size; ++k)
            value = (value << 8) | static_cast<unsigned char>(answer[1 + k]);
        m_answered[i] = true;
        if (value != request.value && m_problem.empty())
            m_problem = "the server set the " + std::string(request_name(request.code)) + " to "
                        + value_text(request.code, value) + ", not " + value_text(request.code, request.value);
        return;
    }
}

bool ComPortCheck::complete() const
{
    for (bool answered : m_answered)
        if (!answered)
            return false;
    return true;
}

std::string ComPortCheck::missing() const
{
    std::string names;
    for (size_t i = 0; i < m_requests.size(); ++i) {
        if (m_answered[i])
            continue;
        if (!names.empty())
            names += ", ";
        names += request_name(m_requests[i].code);
    }
    return names;
}

} // namespace daxi::line
