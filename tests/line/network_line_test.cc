// The network line against ser2net serving one end of a pty pair, the test
// at the other end; and against small scripted servers for what ser2net
// never does (refusing binary mode, setting another speed, saying nothing).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

#include "network_line.hh"
#include "pty_session.hh"
#include "scripted_server.hh"
#include "ser2net_fixture.hh"

namespace daxi::line {
namespace {

using namespace std::chrono_literals;
using test::scaled;
using Clock = std::chrono::steady_clock;

NetworkAddress address_of(const std::string& word)
{
    std::string message;
    auto address = parse_network_address(word, message);
    EXPECT_TRUE(address) << message;
    return address.value_or(NetworkAddress{});
}

std::unique_ptr<NetworkLine> open_line(const std::string& word, NetworkOptions options, std::string& message)
{
    return NetworkLine::open(address_of(word), options, message);
}

// Every byte value, runs of 0xFF, CR NUL, CR LF and runs of CAN.
std::string awkward_bytes()
{
    std::string bytes;
    for (int round = 0; round < 4; ++round)
        for (int v = 0; v < 256; ++v)
            bytes.push_back(char(v));
    bytes += std::string(700, '\xff');
    bytes += std::string("\r\0\r\0\r\n\r\r\n\n", 10);
    bytes += std::string(5, '\x18') + "\xff\x18\xff";
    for (int v = 255; v >= 0; --v)
        bytes.push_back(char(v));
    return bytes;
}

// Writes all of data on the line, as the relay would.
bool write_all(Line& line, std::string_view data, std::chrono::milliseconds bound)
{
    auto deadline = Clock::now() + bound;
    while ((!data.empty() || line.output_pending()) && Clock::now() < deadline) {
        ssize_t n = line.write(data.data(), data.size());
        if (n > 0) {
            data.remove_prefix(size_t(n));
            continue;
        }
        if (n < 0 && errno != EAGAIN)
            return false;
        pollfd ready {line.fd(), POLLOUT, 0};
        ::poll(&ready, 1, 10);
    }
    return data.empty() && !line.output_pending();
}

// Reads from the line until size bytes came, the far side ended or the bound.
std::string read_line(Line& line, size_t size, std::chrono::milliseconds bound, bool* ended = nullptr)
{
    std::string got;
    auto deadline = Clock::now() + bound;
    char buffer[4096];
    while (got.size() < size && Clock::now() < deadline) {
        if (!line.input_buffered()) {
            pollfd ready {line.fd(), POLLIN, 0};
            if (::poll(&ready, 1, 10) <= 0)
                continue;
        }
        ssize_t n = line.read(buffer, sizeof buffer);
        if (n > 0)
            got.append(buffer, size_t(n));
        else if (n == 0 || errno != EAGAIN) {
            if (ended)
                *ended = true;
            break;
        }
    }
    return got;
}

std::string read_fd(int fd, size_t size, std::chrono::milliseconds bound)
{
    std::string got;
    auto deadline = Clock::now() + bound;
    char buffer[4096];
    while (got.size() < size && Clock::now() < deadline) {
        pollfd ready {fd, POLLIN, 0};
        if (::poll(&ready, 1, 10) <= 0)
            continue;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            got.append(buffer, size_t(n));
    }
    return got;
}

bool write_fd(int fd, std::string_view data, std::chrono::milliseconds bound)
{
    auto deadline = Clock::now() + bound;
    while (!data.empty() && Clock::now() < deadline) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n > 0)
            data.remove_prefix(size_t(n));
        else {
            pollfd ready {fd, POLLOUT, 0};
            ::poll(&ready, 1, 10);
        }
    }
    return data.empty();
}

Descriptor open_device(const std::string& path)
{
    return Descriptor(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
}

class ThroughSer2net : public ::testing::TestWithParam<test::Ser2netMode> {};

TEST_P(ThroughSer2net, EveryByteValueArrivesUnchangedBothWays)
{
    test::Ser2netPort served(GetParam());
    std::string message;
    auto line = open_line(served.word(), {}, message);
    ASSERT_TRUE(line) << message;
    EXPECT_EQ(line->describe(), served.word());
    Descriptor far = open_device(served.far_device());
    ASSERT_GE(far.get(), 0);

    const std::string bytes = awkward_bytes();
    ASSERT_TRUE(write_all(*line, bytes, scaled(10s)));
    EXPECT_EQ(read_fd(far.get(), bytes.size(), scaled(10s)), bytes) << "from the line to the far side";
    ASSERT_TRUE(write_fd(far.get(), bytes, scaled(10s)));
    EXPECT_EQ(read_line(*line, bytes.size(), scaled(10s)), bytes) << "from the far side to the line";

    unsigned long long doubled = std::count(bytes.begin(), bytes.end(), '\xff');
    EXPECT_EQ(line->bytes_added(), GetParam() == test::Ser2netMode::raw ? 0 : doubled);
}

TEST_P(ThroughSer2net, AStoppedServerEndsTheLine)
{
    test::Ser2netPort served(GetParam());
    std::string message;
    auto line = open_line(served.word(), {}, message);
    ASSERT_TRUE(line) << message;
    served.stop_server();
    bool ended = false;
    EXPECT_EQ(read_line(*line, 1, scaled(10s), &ended), "");
    EXPECT_TRUE(ended);
}

TEST_P(ThroughSer2net, ASecondUserIsToldWhatTheServerSaid)
{
    test::Ser2netPort served(GetParam());
    std::string message;
    auto first = open_line(served.word(), {}, message);
    ASSERT_TRUE(first) << message;
    auto second = open_line(served.word(), {}, message);
    if (GetParam() == test::Ser2netMode::rfc2217) {
        // The port set-up waits for answers, and the server closes instead.
        EXPECT_FALSE(second);
        EXPECT_TRUE(message.starts_with("port " + served.word() + ": the server closed the connection: "))
            << message;
        EXPECT_NE(message.find("already in use"), std::string::npos) << message;
        return;
    }
    // Nothing else waits for an answer: the words come as data, then the end.
    ASSERT_TRUE(second) << message;
    bool ended = false;
    std::string said = read_line(*second, 1000, scaled(10s), &ended);
    EXPECT_NE(said.find("already in use\r\n"), std::string::npos) << said;
    EXPECT_TRUE(ended);
}

INSTANTIATE_TEST_SUITE_P(Modes, ThroughSer2net,
                         ::testing::Values(test::Ser2netMode::raw, test::Ser2netMode::telnet, test::Ser2netMode::rfc2217),
                         [](const auto& info) { return test::line_kind(info.param); });

TEST(Rfc2217ThroughSer2net, ThePtyTakesTheSpeedAndFlowControlAsked)
{
    struct Case {
        unsigned long speed;
        speed_t constant;
        bool hardware_flow;
    };
    const Case cases[] = {{38400, B38400, false}, {57600, B57600, true}, {1200, B1200, false}};
    test::Ser2netPort served(test::Ser2netMode::rfc2217);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        NetworkOptions options;
        options.port = {c.speed, c.hardware_flow};
        std::string message;
        std::unique_ptr<NetworkLine> line;
        // The server takes a moment to let go of the previous connection.
        auto deadline = Clock::now() + scaled(10s);
        while (!(line = open_line(served.word(), options, message)) && Clock::now() < deadline
               && message.find("already in use") != std::string::npos)
            std::this_thread::sleep_for(20ms);
        ASSERT_TRUE(line) << message;
        Descriptor device = open_device(served.served_device());
        termios settings {};
        ASSERT_EQ(::tcgetattr(device.get(), &settings), 0);
        EXPECT_EQ(::cfgetospeed(&settings), c.constant);
        EXPECT_EQ(settings.c_cflag & CSIZE, tcflag_t(CS8));
        EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB), 0u);
        EXPECT_EQ((settings.c_cflag & CRTSCTS) != 0, c.hardware_flow);

        ASSERT_TRUE(line->set_speed(9600, message)) << message;
        ASSERT_EQ(::tcgetattr(device.get(), &settings), 0);
        EXPECT_EQ(::cfgetospeed(&settings), speed_t(B9600));
    }
}

using test::ScriptedServer;

std::string b(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(char(v));
    return out;
}

const std::string agrees_binary = b({255, 251, 0, 255, 253, 0});
const std::string agrees_port = b({255, 253, 44});
const std::string port_request = b({255, 250, 44});
std::string answer(std::initializer_list<int> payload)
{
    return b({255, 250, 44}) + b(payload) + b({255, 240});
}

TEST(NetworkLineOpening, WhatAServerRefusesOrLeavesUnansweredIsSaid)
{
    struct Case {
        const char* what;
        const char* kind;
        std::vector<ScriptedServer::Step> steps;
        bool close_at_end;
        std::string says;
    };
    const std::string ours = b({255, 251, 0});
    const Case cases[] = {
        {"silent", "telnet", {}, false, "no answer from the server to the telnet negotiation within 1 s"},
        {"refuses binary", "telnet", {{ours, b({255, 252, 0, 255, 254, 0})}}, false,
         "the server does not send binary data (it refused telnet BINARY), and a transfer over a text-mode telnet "
         "line corrupts files"},
        {"no port control", "rfc2217", {{ours, agrees_binary + b({255, 254, 44})}}, false,
         "the server does not offer serial port control (it refused RFC 2217 COM-PORT-OPTION); telnet: reaches a "
         "port served without it"},
        {"port set-up unanswered", "rfc2217", {{ours, agrees_binary + agrees_port}}, false,
         "no answer from the server to the serial port set-up (speed, data bits, parity, stop bits, flow control) "
         "within 1 s"},
        {"another speed", "rfc2217",
         {{ours, agrees_binary + agrees_port},
          {port_request, answer({101, 0, 0, 0x25, 0x80}) + answer({102, 8}) + answer({103, 1}) + answer({104, 1})
                             + answer({105, 1})}},
         false, "the server set the speed to 9600 bit/s, not 38400 bit/s"},
        {"closes", "telnet", {{ours, "sorry, no ports free\r\n"}}, true,
         "the server closed the connection: sorry, no ports free"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server(c.steps, c.close_at_end);
        NetworkOptions options;
        options.answer_bound = 1s;
        options.port.speed = 38400;
        std::string message;
        auto start = Clock::now();
        EXPECT_FALSE(open_line(server.word(c.kind), options, message));
        EXPECT_EQ(message, "port " + server.word(c.kind) + ": " + c.says);
        EXPECT_LT(Clock::now() - start, scaled(5s));
    }
}

TEST(NetworkLineOpening, DataSentAmongTheAnswersIsKept)
{
    const std::string ours = b({255, 251, 0});
    ScriptedServer server({{ours, "early " + agrees_binary + "bird" + agrees_port + "\xff\xff"},
                           {port_request, answer({102, 8}) + "!" + answer({103, 1}) + answer({104, 1})
                                              + answer({105, 1})}},
                          false);
    std::string message;
    auto line = open_line(server.word("rfc2217"), {}, message);
    ASSERT_TRUE(line) << message;
    EXPECT_TRUE(line->input_buffered());
    EXPECT_EQ(read_line(*line, 12, scaled(5s)), "early bird\xff!");
}

TEST(NetworkLineOpening, ARawLineToASilentServerOpensAndWaits)
{
    ScriptedServer server({}, false);
    std::string message;
    auto line = open_line(server.word("tcp"), {}, message);
    ASSERT_TRUE(line) << message;
    char byte = 0;
    EXPECT_EQ(line->read(&byte, 1), -1);
    EXPECT_EQ(errno, EAGAIN);
    EXPECT_TRUE(line->set_speed(2400, message)) << "tcp: has no speed to set";
}

} // namespace
} // namespace daxi::line
