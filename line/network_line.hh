// A line to a port served over the network: a raw TCP stream, or telnet in
// binary mode (with the far side's serial port set up by RFC 2217 requests
// for rfc2217:). The telnet layer is taken off both ways: read() and write()
// carry the far side's bytes as they are.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "descriptor.hh"
#include "com_port_control.hh"
#include "line.hh"
#include "network_address.hh"
#include "telnet_codec.hh"

namespace daxi::line {

struct NetworkOptions {
    std::chrono::milliseconds connect_bound {10000};  // name, connection
    std::chrono::milliseconds answer_bound {10000};   // telnet and port set-up answers
    ComPortSettings port;                             // for rfc2217: only
};

class NetworkLine final : public Line {
public:
    // Connects and agrees the telnet options; nullptr with a message the
    // user can act on when it cannot.
    static std::unique_ptr<NetworkLine> open(const NetworkAddress& address, const NetworkOptions& options,
                                             std::string& message);
    // Takes over a connection a parent program opened and agreed, fd its
    // descriptor; the parent's connection is left open and as it was.
    static std::unique_ptr<NetworkLine> adopt(int fd, const NetworkAddress& address, const NetworkOptions& options);
    ~NetworkLine() override;

    int fd() const override { return m_socket.get(); }
    ssize_t read(char* data, size_t size) override;
    ssize_t write(const char* data, size_t size) override;
    void drain(std::chrono::milliseconds bound) override;
    // Sets the far side's serial port speed on rfc2217:; tcp: and telnet:
    // have no speed to set and take any.
    bool set_speed(unsigned long bits_per_second, std::string& message) override;
    std::string describe() const override { return m_address.word; }
    std::string failure() const override;
    bool input_buffered() const override { return m_input_start < m_input.size(); }
    bool output_pending() const override { return !m_output.empty(); }

    // Bytes the telnet layer added to what was written (IAC doubled).
    unsigned long long bytes_added() const { return m_bytes_added; }

private:
    NetworkLine(NetworkAddress address, Descriptor socket, const NetworkOptions& options);
    bool negotiate(std::string& message);
    bool set_up_port(const ComPortSettings& settings, std::string& message);
    // Reads and answers the far side until done() or the bound; the far
    // side's data is kept for read(). False with a message on an end or a
    // refusal.
    template <typename Done> bool exchange(Done done, std::string_view waiting_for, std::string& message);
    // Takes what the far side sent; -1 (errno) on a failure, 0 at its end.
    ssize_t take_from_socket(char* scratch, size_t size);
    // Sends queued output as far as the socket takes it; false on a failure.
    bool flush();
    std::string closed_message() const;
    // A failed send or receive, in words; a reset reads as the server's close.
    std::string failure_message(int error);

    NetworkAddress m_address;
    Descriptor m_socket;
    NetworkOptions m_options;
    TelnetCodec m_codec;
    std::string m_input;        // the far side's data not yet read
    size_t m_input_start = 0;
    std::string m_output;       // bytes for the socket not yet sent
    std::string m_replies;      // scratch for the codec's answers
    size_t m_answers_queued = 0; // answer bytes in m_output since it was last empty
    unsigned long long m_bytes_added = 0;
    int m_adopted_flags = -1;   // a parent's connection: its file status flags, put back
};

} // namespace daxi::line
