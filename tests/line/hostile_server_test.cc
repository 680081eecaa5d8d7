// dsz against far sides that will not play along, each a scripted server on
// 127.0.0.1: one that asks for an option over and over and never reads the
// answers, one that floods data before it agrees to binary mode, one that
// takes binary mode back in the middle of `t`. The program's memory stays
// bounded whatever they do, and it says what happened.
#include <gtest/gtest.h>

#include <fstream>

#include "pty_session.hh"
#include "scripted_server.hh"
#include "transfer_fixture.hh"

namespace daxi::test {
namespace {

using namespace std::chrono_literals;
using End = ScriptedServer::End;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool sanitized = true;
#else
constexpr bool sanitized = false;
#endif
#else
constexpr bool sanitized = false;
#endif

constexpr long most_kib = 16 * 1024;

// The peak resident size of pid so far, in KiB; 0 when it has ended.
long peak_kib(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmHWM:"))
            return std::stol(line.substr(6));
    return 0;
}

// Follows the peak of a session's program.
struct PeakWatch {
    int pid;
    long peak = 0;
    void look() { peak = std::max(peak, peak_kib(pid)); }
};

const std::string ours = bytes_of({255, 251, 0});  // our WILL BINARY
const std::string agrees_binary = bytes_of({255, 251, 0, 255, 253, 0});
const std::string do_terminal_type = bytes_of({255, 253, 24});
const std::string wont_binary = bytes_of({255, 252, 0});

TEST(HostileServer, MemoryStaysBoundedAndTheUserIsToldWhatHappened)
{
    struct Case {
        const char* what;
        const char* command;  // t or rz
        std::vector<ScriptedServer::Step> steps;
        End end;
        const char* type;     // typed once the talk shows, for t
        std::string says;     // on the screen at the end
        int status;
    };
    const Case cases[] = {
        {"requests flooded and the answers never read, in t", "t", {{ours, agrees_binary}, {"", do_terminal_type}},
         End::flood, "", "leaving", 0},
        {"requests flooded and the answers never read, in rz", "rz", {{ours, agrees_binary}, {"", do_terminal_type}},
         End::flood, "", "Transfer failed: no answer from the other end for", 1},
        {"data flooded before binary is agreed, in t", "t", {{ours, "x"}}, End::flood, "",
         "the server sent 64 KiB of data without answering the telnet negotiation", 1},
        {"data flooded before binary is agreed, in rz", "rz", {{ours, "x"}}, End::flood, "",
         "the server sent 64 KiB of data without answering the telnet negotiation", 1},
        {"binary turned off in the middle of t", "t", {{ours, agrees_binary}, {"hello", wont_binary}}, End::stay,
         "hello", "the server stopped sending binary data (it turned telnet BINARY off)", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir work;
        ScriptedServer server(c.steps, c.end);
        DszRun run({"port", server.word("telnet"), c.command}, {{"DAXI_IDLE_SECONDS", "3"}}, work.str());
        auto session = start_dsz(run);
        PeakWatch watch {session->pid()};
        if (std::string_view(c.command) == "t") {
            ASSERT_TRUE(session->wait_until([&] {
                watch.look();
                return session->screen_text().find("talking on") != std::string::npos
                       || session->screen_text().find(c.says) != std::string::npos;
            }, 30s)) << session->screen_text();
            session->send(c.type);
            // A flood runs until far more than the bound has come.
            if (c.end == End::flood && c.status == 0) {
                EXPECT_TRUE(session->wait_until([&] {
                    watch.look();
                    return server.flooded() > 64u << 20;
                }, 60s)) << server.flooded();
            }
            if (c.status == 0)
                session->send_key(Key::f1);
        }
        EXPECT_TRUE(session->wait_until([&] {
            watch.look();
            return session->screen_text().find(c.says) != std::string::npos;
        }, 60s)) << session->screen_text();
        EXPECT_EQ(session->wait_exit(30s), c.status) << session->screen_text();
        EXPECT_EQ(session->screen_text().find("NO CARRIER"), std::string::npos) << session->screen_text();
        // Under valgrind, or a sanitizer that keeps freed memory back to
        // catch its reuse, the size is the checker's, not the program's.
        if (!under_valgrind() && !sanitized) {
            EXPECT_LT(watch.peak, most_kib) << "KiB at the peak";
        }
    }
}

} // namespace
} // namespace daxi::test
