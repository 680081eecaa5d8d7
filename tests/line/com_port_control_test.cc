// RFC 2217 requests on the wire and the check of a server's answers.
#include <gtest/gtest.h>

#include "com_port_control.hh"

namespace daxi::line {
namespace {

std::string bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
        out.push_back(char(v));
    return out;
}

TEST(ComPortControl, RequestsSetSpeedEightNOneAndFlowControl)
{
    auto requests = com_port_requests({115200, false});
    std::vector<std::string> payloads;
    for (const auto& request : requests)
        payloads.push_back(request.payload());
    EXPECT_EQ(payloads, (std::vector<std::string>{bytes({1, 0x00, 0x01, 0xC2, 0x00}), bytes({2, 8}), bytes({3, 1}),
                                                   bytes({4, 1}), bytes({5, 1})}));

    auto hardware = com_port_requests({std::nullopt, true});
    ASSERT_EQ(hardware.size(), 4u) << "no speed asked: the server's is kept";
    EXPECT_EQ(hardware.back().payload(), bytes({5, 3}));
}

TEST(ComPortControl, AnswersAreCheckedAgainstTheRequests)
{
    struct Case {
        const char* what;
        std::vector<std::string> answers;
        bool complete;
        const char* problem;  // empty: none
    };
    const std::vector<std::string> all_as_asked {bytes({101, 0, 0, 0x96, 0}), bytes({102, 8}), bytes({103, 1}),
                                                 bytes({104, 1}), bytes({105, 1})};
    std::vector<std::string> reordered(all_as_asked.rbegin(), all_as_asked.rend());
    std::vector<std::string> with_notices {bytes({107, 0}), bytes({106, 0x60})};
    with_notices.insert(with_notices.end(), all_as_asked.begin(), all_as_asked.end());
    const Case cases[] = {
        {"every answer as asked", all_as_asked, true, ""},
        {"in another order", reordered, true, ""},
        {"with notices between", with_notices, true, ""},
        {"speed answered only", {bytes({101, 0, 0, 0x96, 0})}, false, ""},
        {"a short answer counts as none", {bytes({101, 0, 0x96})}, false, ""},
        {"other speed", {bytes({101, 0, 0, 0x25, 0x80})}, false, "the server set the speed to 9600 bit/s, not 38400 bit/s"},
        {"seven bits", {bytes({102, 7})}, false, "the server set the data bits to 7, not 8"},
        {"even parity", {bytes({103, 3})}, false, "the server set the parity to code 3, not none"},
        {"flow control", {bytes({105, 3})}, false, "the server set the flow control to RTS/CTS, not none"},
    };
    for (const Case& c : cases) {
        ComPortCheck check(com_port_requests({38400, false}));
        for (const auto& answer : c.answers)
            check.take(answer);
        EXPECT_EQ(check.complete(), c.complete) << c.what;
        EXPECT_EQ(check.problem(), c.problem) << c.what;
    }
}

TEST(ComPortControl, MissingAnswersAreNamed)
{
    ComPortCheck check(com_port_requests({9600, true}));
    EXPECT_EQ(check.missing(), "speed, data bits, parity, stop bits, flow control");
    check.take(bytes({101, 0, 0, 0x25, 0x80}));
    check.take(bytes({105, 3}));
    EXPECT_EQ(check.missing(), "data bits, parity, stop bits");
    EXPECT_TRUE(check.problem().empty());
}

} // namespace
} // namespace daxi::line
