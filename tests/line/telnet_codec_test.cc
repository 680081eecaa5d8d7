// The telnet codec against scripted servers: each script is fed whole, in
// two pieces split at every place, and a byte at a time, and must give the
// same data, the same answers and the same outcome each way.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "telnet_codec.hh"

namespace daxi::line {
namespace {

using namespace telnet;

std::string b(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(char(v));
    return out;
}

struct Outcome {
    std::string data;
    std::string replies;
    bool ready = false;
    std::string refusal;
    std::vector<std::string> answers;
    bool operator==(const Outcome&) const = default;
};

Outcome feed(bool com_port, const std::string& opening_server, const std::vector<std::string>& pieces)
{
    TelnetCodec codec(com_port);
    codec.opening();
    Outcome outcome;
    if (!opening_server.empty())
        codec.decode(opening_server, outcome.data, outcome.replies);
    outcome = {};
    for (const auto& piece : pieces)
        codec.decode(piece, outcome.data, outcome.replies);
    outcome.ready = codec.ready();
    outcome.refusal = codec.refusal();
    for (const auto& answer : codec.com_port_answers())
        outcome.answers.push_back(answer);
    return outcome;
}

const std::string agreed = b({iac, do_, binary, iac, will, binary, iac, do_, suppress_go_ahead, iac, will,
                              suppress_go_ahead});

struct Script {
    const char* what;
    bool com_port;
    std::string before;  // fed first, its outcome not looked at
    std::string server;
    Outcome expected;
};

std::vector<Script> scripts()
{
    return {
        {"the opening of a telnet port server", false, "",
         b({iac, will, suppress_go_ahead, iac, do_, suppress_go_ahead, iac, will, echo, iac, dont, echo, iac, do_,
            binary, iac, will, binary}),
         {"", b({iac, dont, echo}), true, "", {}}},
        {"IAC IAC is one 0xFF, runs of them too", false, agreed,
         std::string("a") + b({iac, iac}) + "b" + b({iac, iac, iac, iac, iac, iac}) + "\r\n\r" + std::string(1, '\0'),
         {"a\xff" "b\xff\xff\xff\r\n\r" + std::string(1, '\0'), "", true, "", {}}},
        {"options we do not support are refused", false, agreed,
         b({iac, do_, 24, iac, will, 31, iac, do_, echo, iac, will, echo, iac, do_, com_port}),
         {"", b({iac, wont, 24, iac, dont, 31, iac, wont, echo, iac, dont, echo, iac, wont, com_port}), true, "", {}}},
        {"agreed options asked again are not answered again", false, agreed, agreed, {"", "", true, "", {}}},
        {"a server that will not send binary", false, "", b({iac, wont, binary, iac, do_, binary}),
         {"", "", false, "the server does not send binary data (it refused telnet BINARY), and a transfer over a "
                         "text-mode telnet line corrupts files", {}}},
        {"a server that will not take binary", false, "", b({iac, will, binary, iac, dont, binary}),
         {"", "", false, "the server does not take binary data from us (it refused telnet BINARY), and a transfer "
                         "over a text-mode telnet line corrupts files", {}}},
        {"binary withdrawn in the middle", false, agreed, std::string("x") + b({iac, wont, binary}) + "y",
         {"xy", b({iac, dont, binary}), false, "the server stopped sending binary data (it turned telnet BINARY off), "
                                               "and a text-mode telnet line corrupts files", {}}},
        {"our binary withdrawn in the middle", false, agreed, b({iac, dont, binary}),
         {"", b({iac, wont, binary}), false, "the server stopped taking binary data from us (it turned telnet BINARY "
                                             "off), and a text-mode telnet line corrupts files", {}}},
        {"before binary, CR NUL is CR and CR LF stays", false, "", std::string("a\r") + std::string(1, '\0') + "b\r\nc\r",
         {"a\rb\r\nc\r", "", false, "", {}}},
        {"NOP, GA and DM carry nothing", false, agreed, b({iac, nop}) + "z" + b({iac, ga, iac, data_mark}) + "!",
         {"z!", "", true, "", {}}},
        {"a subnegotiation between data, IAC doubled inside", true, agreed + b({iac, do_, com_port}),
         std::string("x") + b({iac, sb, com_port, 101, 0, 0, iac, iac, 0, iac, se}) + "y" + b({iac, sb, 24, 1, iac, se}),
         {"xy", "", true, "", {b({101, 0, 0, 0xff, 0})}}},
        {"a server without port control", true, agreed, b({iac, dont, com_port}),
         {"", "", false, "the server does not offer serial port control (it refused RFC 2217 COM-PORT-OPTION); "
                         "telnet: reaches a port served without it", {}}},
        {"port control agreed", true, agreed, b({iac, do_, com_port}), {"", "", true, "", {}}},
    };
}

TEST(TelnetCodec, ScriptedServersGiveTheSameOutcomeHoweverTheReadsSplit)
{
    for (const Script& script : scripts()) {
        SCOPED_TRACE(script.what);
        EXPECT_EQ(feed(script.com_port, script.before, {script.server}), script.expected);
        for (size_t split = 1; split < script.server.size(); ++split)
            EXPECT_EQ(feed(script.com_port, script.before,
                           {script.server.substr(0, split), script.server.substr(split)}),
                      script.expected)
                << "split at " << split;
        std::vector<std::string> single;
        for (char c : script.server)
            single.emplace_back(1, c);
        EXPECT_EQ(feed(script.com_port, script.before, single), script.expected) << "a byte at a time";
    }
}

TEST(TelnetCodec, OpeningAsksForBinaryAndSuppressGoAheadAndPortControlWhenWanted)
{
    EXPECT_EQ(TelnetCodec(false).opening(),
              b({iac, will, binary, iac, do_, binary, iac, will, suppress_go_ahead, iac, do_, suppress_go_ahead}));
    EXPECT_EQ(TelnetCodec(true).opening(), b({iac, will, binary, iac, do_, binary, iac, will, suppress_go_ahead, iac,
                                              do_, suppress_go_ahead, iac, will, com_port}));
}

TEST(TelnetCodec, EncodingDoublesIacAndGuardsCrOnlyBeforeBinary)
{
    struct Case {
        std::string data;
        std::string binary;
        std::string text;
    };
    const Case cases[] = {
        {"plain", "plain", "plain"},
        {b({0xff}), b({0xff, 0xff}), b({0xff, 0xff})},
        {b({1, 0xff, 0xff, 0xff, 2}), b({1, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 2}),
         b({1, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 2})},
        {"\r\n", "\r\n", b({'\r', 0, '\n'})},
        {b({'\r', 0}), b({'\r', 0}), b({'\r', 0, 0})},
        {b({0x18, 0x18, '\r'}), b({0x18, 0x18, '\r'}), b({0x18, 0x18, '\r', 0})},
        {b({0xff, '\r'}), b({0xff, 0xff, '\r'}), b({0xff, 0xff, '\r', 0})},
    };
    TelnetCodec text(false);
    TelnetCodec binary(false);
    binary.opening();
    std::string ignored_data, ignored_replies;
    binary.decode(agreed, ignored_data, ignored_replies);
    ASSERT_TRUE(binary.binary_out());
    for (const Case& c : cases) {
        std::string out;
        binary.encode(c.data, out);
        EXPECT_EQ(out, c.binary);
        out.clear();
        text.encode(c.data, out);
        EXPECT_EQ(out, c.text);
    }
}

TEST(TelnetCodec, EveryByteValueSurvivesEncodeThenDecode)
{
    std::string all;
    for (int round = 0; round < 3; ++round)
        for (int v = 0; v < 256; ++v)
            all.push_back(char(v));
    TelnetCodec ours(false);
    TelnetCodec theirs(false);
    std::string replies, ignored;
    ours.opening();
    theirs.opening();
    ours.decode(agreed, ignored, replies);
    theirs.decode(agreed, ignored, replies);
    std::string wire;
    ours.encode(all, wire);
    std::string data;
    theirs.decode(wire, data, replies);
    EXPECT_EQ(data, all);
}

TEST(TelnetCodec, SubnegotiationDoublesIacInItsPayload)
{
    EXPECT_EQ(TelnetCodec::subnegotiation(com_port, b({1, 0, 0, 0xff, 0xff})),
              b({iac, sb, com_port, 1, 0, 0, iac, iac, iac, iac, iac, se}));
}

TEST(TelnetCodec, AnOverlongSubnegotiationIsDroppedWithoutLosingTheDataAfterIt)
{
    TelnetCodec codec(true);
    codec.opening();
    std::string data, replies;
    codec.decode(agreed + b({iac, do_, com_port}), data, replies);
    std::string flood = b({iac, sb, com_port, 101}) + std::string(100000, 'q') + b({iac, se}) + "after";
    codec.decode(flood, data, replies);
    EXPECT_EQ(data, "after");
    EXPECT_TRUE(codec.com_port_answers().empty());
}

} // namespace
} // namespace daxi::line
