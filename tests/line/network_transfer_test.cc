// dsz on network lines: every protocol both ways through ser2net in each of
// its modes, lrzsz at the far end of the pty ser2net serves, and through
// sshd, lrzsz run by the far account's shell; what each kind of failure
// says; logging in and host keys on ssh:; a server stopped in the middle of
// a transfer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <regex>

#include "descriptor.hh"
#include "ser2net_fixture.hh"
#include "sshd_fixture.hh"

namespace daxi::test {
namespace {

using namespace std::chrono_literals;

// Random bytes with every byte value, runs of 0xFF and CAN, CR NUL and CR LF
// among them.
std::string write_awkward_file(const std::string& path, size_t size, unsigned seed)
{
    std::string bytes = write_random_file(path, size, seed);
    std::string awkward;
    for (int v = 0; v < 256; ++v)
        awkward.push_back(char(v));
    awkward += std::string(300, '\xff') + std::string("\r\0\r\n\r\r\n", 7) + std::string(40, '\x18') + "\xff\x18\xff\r";
    bytes.replace(size / 3, awkward.size(), awkward);
    bytes.replace(size - awkward.size(), awkward.size(), awkward);
    write_file(path, bytes);
    return bytes;
}

enum class Protocol { zmodem, ymodem, xmodem };

struct Words {
    std::vector<std::string> far;  // the far side's program
    std::string ours;              // dsz's command
};

Words words_for(Protocol protocol, bool upload)
{
    switch (protocol) {
    case Protocol::zmodem: return upload ? Words{{"rz"}, "sz"} : Words{{"sz", "FILE.BIN"}, "rz"};
    case Protocol::ymodem: return upload ? Words{{"rb"}, "sb"} : Words{{"sb", "FILE.BIN"}, "rb"};
    case Protocol::xmodem: return upload ? Words{{"rx", "FILE.BIN"}, "sx"} : Words{{"sx", "FILE.BIN"}, "rx"};
    }
    return {};
}

const char* protocol_name(Protocol protocol)
{
    return protocol == Protocol::zmodem ? "zmodem" : protocol == Protocol::ymodem ? "ymodem" : "xmodem";
}

// The file that arrived in folder: FILE.BIN, or XMODEM's fresh name.
std::string arrived(const std::string& folder)
{
    for (const auto& name : files_in(folder))
        if (name == "FILE.BIN" || name.starts_with("xmodem-"))
            return read_file(std::filesystem::path(folder) / name);
    return {};
}

class Ser2netTransfer : public ::testing::TestWithParam<std::tuple<Ser2netMode, Protocol>> {};

TEST_P(Ser2netTransfer, BothWaysByteForByte)
{
    auto [mode, protocol] = GetParam();
    for (bool upload : {true, false}) {
        SCOPED_TRACE(upload ? "send" : "receive");
        Ser2netPort served(mode);
        TempDir work;
        make_folder(work / "far");
        make_folder(work / "dl");
        std::string source = upload ? work / "FILE.BIN" : work / "far/FILE.BIN";
        std::string bytes = write_awkward_file(source, 60'000, 31);
        Words words = words_for(protocol, upload);
        // A receiver asks again and again until a sender answers; a sender
        // asks once and waits long. So a far receiver starts first, and a
        // far sender once ser2net serves the line.
        std::optional<FarLine> far;
        if (upload)
            far.emplace(served.far_device(), words.far, work / "far");
        auto session = start_dsz({{"port", served.word(), "speed", "57600", words.ours, upload ? source : work / "dl"},
                                  {{"DAXI_LOCK_DIR", work.path()}},
                                  work.path()});
        if (!upload) {
            ASSERT_TRUE(served.wait_serving(scaled(10s))) << session->screen_text();
            if (mode == Ser2netMode::rfc2217) {
                // ser2net opens the pty at its own speed and gives the pty its
                // settings back when the connection ends: the speed asked is
                // looked for while the connection lasts.
                Descriptor device(::open(served.served_device().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
                auto speed = [&] {
                    termios settings {};
                    return ::tcgetattr(device.get(), &settings) == 0 ? ::cfgetospeed(&settings) : speed_t(B0);
                };
                EXPECT_TRUE(session->wait_until([&] { return speed() == B57600; }, 10s)) << speed();
            }
            far.emplace(served.far_device(), words.far, work / "far");
        }
        ASSERT_EQ(session->wait_exit(60s), 0) << session->screen_text();
        session->wait_quiet(50ms, 500ms);
        std::string screen = session->screen_text();
        EXPECT_EQ(far->wait(scaled(10s)), 0);
        std::string copy = arrived(upload ? work / "far" : work / "dl");
        if (protocol == Protocol::xmodem)
            EXPECT_TRUE(is_xmodem_copy(bytes, copy)) << copy.size() << " bytes arrived";
        else
            EXPECT_TRUE(copy == bytes) << copy.size() << " bytes arrived";
        EXPECT_NE(screen.find(served.word()), std::string::npos) << screen;
        bool ignored = screen.find("speed 57600: ignored, a " + line_kind(mode) + ": line has none") != std::string::npos;
        EXPECT_EQ(ignored, mode != Ser2netMode::rfc2217) << screen;
        for (const auto& name : files_in(work.path()))
            EXPECT_FALSE(name.starts_with("LCK..")) << "a network line takes no lock file";
    }
}

INSTANTIATE_TEST_SUITE_P(
    ModesAndProtocols, Ser2netTransfer,
    ::testing::Combine(::testing::Values(Ser2netMode::raw, Ser2netMode::telnet, Ser2netMode::rfc2217),
                       ::testing::Values(Protocol::zmodem, Protocol::ymodem, Protocol::xmodem)),
    [](const auto& info) {
        return line_kind(std::get<0>(info.param)) + "_" + protocol_name(std::get<1>(info.param));
    });

// A listener that never accepts: the kernel completes the connection, and
// nothing is ever said on it.
struct SilentServer {
    SilentServer() : socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(socket.get(), 8) != 0
            || ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        port = ntohs(address.sin_port);
    }
    Descriptor socket;
    unsigned port = 0;
};

TEST(NetworkTransferErrors, EachFailureSaysWhatFailed)
{
    struct Case {
        const char* what;
        std::string word;
        std::map<std::string, std::string> env;
        std::string says;  // a regular expression
    };
    unsigned free_port = unused_port();
    SilentServer silent;
    std::string silent_port = std::to_string(silent.port);
    const Case cases[] = {
        {"nothing listening", "tcp:127.0.0.1:" + std::to_string(free_port), {},
         "port tcp:127\\.0\\.0\\.1:" + std::to_string(free_port)
             + ": connection refused: nothing is listening on 127\\.0\\.0\\.1 port " + std::to_string(free_port)},
        {"a malformed word", "telnet:127.0.0.1", {},
         "port telnet:127\\.0\\.0\\.1: the port number is missing \\(telnet:HOST:PORT\\)"},
        {"silent, raw: the idle bound", "tcp:127.0.0.1:" + silent_port, {{"DAXI_IDLE_SECONDS", "1"}},
         "Transfer failed: no answer from the other end for 1\\.[0-9] s"},
        {"silent, telnet: the answer bound", "telnet:127.0.0.1:" + silent_port, {},
         "port telnet:127\\.0\\.0\\.1:" + silent_port
             + ": no answer from the server to the telnet negotiation within 10 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir work;
        auto env = c.env;
        env["DAXI_LOCK_DIR"] = work.str();
        auto started = std::chrono::steady_clock::now();
        auto result = run_dsz({{"port", c.word, "rz", work.str()}, env, work.path()});
        EXPECT_EQ(result.status, 1) << result.screen;
        EXPECT_TRUE(std::regex_search(result.screen, std::regex(c.says))) << result.screen;
        EXPECT_LT(std::chrono::steady_clock::now() - started, scaled(20s));
        EXPECT_TRUE(files_in(work.path()).empty()) << "left something behind";
    }
}

// The port words come from $DAXI_COM<n> and $DSZPORT as from the line.
TEST(NetworkTransferErrors, EnvironmentPortsMayBeNetworkLines)
{
    unsigned free_port = unused_port();
    std::string word = "telnet:127.0.0.1:" + std::to_string(free_port);
    struct Case {
        std::vector<std::string> port_words;
        std::map<std::string, std::string> env;
    };
    const Case cases[] = {
        {{"port", "2"}, {{"DAXI_COM2", word}}},
        {{}, {{"DSZPORT", "3"}, {"DAXI_COM3", word}}},
    };
    for (const Case& c : cases) {
        TempDir work;
        auto words = c.port_words;
        words.insert(words.end(), {"rz", work.str()});
        auto env = c.env;
        env["DAXI_LOCK_DIR"] = work.str();
        auto result = run_dsz({words, env, work.path()});
        EXPECT_EQ(result.status, 1) << result.screen;
        EXPECT_NE(result.screen.find("connection refused: nothing is listening on 127.0.0.1 port "
                                     + std::to_string(free_port)),
                  std::string::npos)
            << result.screen;
    }
}

TEST(NetworkTransferErrors, AServerStoppedMidwayEndsLikeAHangUp)
{
    for (Ser2netMode mode : {Ser2netMode::raw, Ser2netMode::telnet}) {
        SCOPED_TRACE(line_kind(mode));
        Ser2netPort served(mode);
        TempDir work;
        make_folder(work / "far");
        make_folder(work / "dl");
        write_random_file(work / "far/big.bin", 4'000'000, 32);
        FarLine far(served.far_device(), {"sz", "big.bin"}, work / "far");
        auto session = start_dsz({{"port", served.word(), "rz", work / "dl"}, {{"DAXI_LOCK_DIR", work.str()}},
                                  work.path()});
        // Once data flows, the far side is held so that the transfer is
        // surely midway when the server goes.
        ASSERT_TRUE(session->wait_until([&] { return session->screen_text().find("big.bin") != std::string::npos; },
                                        20s))
            << session->screen_text();
        far.hold_after(far.forwarded());
        far.hold_input_after(far.taken());
        served.stop_server();
        auto stopped = std::chrono::steady_clock::now();
        EXPECT_EQ(session->wait_exit(10s), 1) << session->screen_text();
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, scaled(5s)) << "well before the idle time";
        session->wait_quiet(50ms, 500ms);
        EXPECT_NE(session->screen_text().find("Transfer failed: the line hung up; partial file kept: " + work / "dl/big.bin"),
                  std::string::npos)
            << session->screen_text();
        auto partial = file_bytes(work / "dl/big.bin");
        ASSERT_TRUE(partial);
        EXPECT_LT(partial->size(), 4'000'000u);
    }
}

// A parent holds the telnet connection and hands it down: dsz goes on with
// the telnet layer on the very connection (ser2net takes one at a time, so a
// second would be refused).
TEST(HandedDownNetworkLine, TransferRunsOnTheParentsConnection)
{
    for (Ser2netMode mode : {Ser2netMode::raw, Ser2netMode::telnet, Ser2netMode::rfc2217}) {
        SCOPED_TRACE(line_kind(mode));
        Ser2netPort served(mode);
        TempDir work;
        make_folder(work / "far");
        std::string source = work / "UP.BIN";
        std::string bytes = write_awkward_file(source, 100'000, 33);
        FarLine far(served.far_device(), {"rz"}, work / "far");
        DszRun run({served.word(), bin_path("dsz"), "port", served.word(), "sz", source}, {}, work.path());
        run.wrapper = DAXI_LINE_PARENT;
        auto session = start_dsz(run);
        ASSERT_EQ(session->wait_exit(scaled(60s)), 0) << session->screen_text();
        EXPECT_EQ(far.wait(scaled(10s)), 0);
        EXPECT_TRUE(read_file(work / "far/UP.BIN") == bytes);
    }
}

// What the far account's shell runs: the far program in folder, its
// messages kept off the line. A receiver is put on a socketpair to the far
// pseudo-terminal, as FarLine does: on the pseudo-terminal itself lrzsz puts
// the terminal back as it ends, and its last answer can go with it.
std::string far_command(const Words& words, const std::string& folder, bool upload)
{
    std::string program;
    for (const auto& word : words.far)
        program += (program.empty() ? "" : " ") + word;
    std::string start = "cd '" + folder + "' && exec ";
    return upload ? start + "socat 'EXEC:" + program + "' FILE:$(tty),rawer 2>/dev/null" : start + program + " 2>/dev/null";
}

class SshTransfer : public ::testing::TestWithParam<Protocol> {};

TEST_P(SshTransfer, BothWaysByteForByte)
{
    Protocol protocol = GetParam();
    SshServer server;
    for (bool upload : {true, false}) {
        SCOPED_TRACE(upload ? "send" : "receive");
        TempDir work;
        make_folder(work / "far");
        make_folder(work / "dl");
        std::string source = upload ? work / "FILE.BIN" : work / "far/FILE.BIN";
        // lrzsz's clock runs at full speed beside ours under valgrind: fewer
        // blocks there, fewer chances of a stall it takes for a dead line.
        std::string bytes = write_awkward_file(source, under_valgrind() ? 6'000 : 60'000, 34);
        Words words = words_for(protocol, upload);
        server.set_far_command(far_command(words, work / "far", upload));
        auto result = run_dsz({{"port", server.word(), "speed", "57600", words.ours, upload ? source : work / "dl"},
                               server.env(), work.path()});
        ASSERT_EQ(result.status, 0) << result.screen;
        std::string copy = arrived(upload ? work / "far" : work / "dl");
        if (protocol == Protocol::xmodem)
            EXPECT_TRUE(is_xmodem_copy(bytes, copy)) << copy.size() << " bytes arrived";
        else
            EXPECT_TRUE(copy == bytes) << copy.size() << " bytes arrived";
        EXPECT_NE(result.screen.find("speed 57600: ignored, an ssh: line has none"), std::string::npos) << result.screen;
    }
}

INSTANTIATE_TEST_SUITE_P(Protocols, SshTransfer,
                         ::testing::Values(Protocol::zmodem, Protocol::ymodem, Protocol::xmodem),
                         [](const auto& info) { return std::string(protocol_name(info.param)); });

// A small download through the server, for the tests of logging in.
DszResult ssh_download(const SshServer& server, const TempDir& work, std::map<std::string, std::string> env = {})
{
    make_folder(work / "far");
    make_folder(work / "dl");
    write_random_file(work / "far/FILE.BIN", 5'000, 35);
    auto all = server.env();
    all.insert(env.begin(), env.end());
    return run_dsz({{"port", server.word(), "rz", work / "dl"}, all, work.path()});
}

TEST(SshLogin, AKeyFileOrTheAgentLogsInAndAWrongKeyIsRefused)
{
    enum class Way { key_file, agent, wrong_key };
    for (Way way : {Way::key_file, Way::agent, Way::wrong_key}) {
        SCOPED_TRACE(int(way));
        SshServer server;
        TempDir work;
        server.set_far_command("cd '" + work / "far" + "' && exec sz FILE.BIN");
        std::string key = server.home() + "/.ssh/id_ed25519";
        std::optional<SshAgent> agent;
        std::map<std::string, std::string> env;
        if (way == Way::agent) {
            // Only the agent holds the key.
            std::filesystem::rename(key, work / "agent_key");
            std::filesystem::remove(key + ".pub");
            agent.emplace(work.str(), work / "agent_key");
            env["SSH_AUTH_SOCK"] = agent->socket();
        }
        if (way == Way::wrong_key)
            make_key(key);
        auto result = ssh_download(server, work, env);
        if (way != Way::wrong_key) {
            EXPECT_EQ(result.status, 0) << result.screen;
            EXPECT_TRUE(file_bytes(work / "dl/FILE.BIN")) << result.screen;
            continue;
        }
        EXPECT_EQ(result.status, 1) << result.screen;
        EXPECT_TRUE(std::regex_search(result.screen,
                                      std::regex("authentication failed for [^ ]+@127\\.0\\.0\\.1; tried: publickey "
                                                 "\\(the key files id_ed25519 in [^)]*\\.ssh\\); the server "
                                                 "accepts: publickey")))
            << result.screen;
        EXPECT_TRUE(files_in(work / "dl").empty());
    }
}

// ~/.ssh/config names the host, its port and the user for a word that
// gives only a name of its own.
TEST(SshLogin, TheSshConfigurationIsReadForTheHost)
{
    SshServer server;
    TempDir work;
    server.set_far_command("cd '" + work / "far" + "' && exec sz FILE.BIN 2>/dev/null");
    write_file(server.home() + "/.ssh/config", "Host far-test\n"
                                               "    HostName 127.0.0.1\n"
                                               "    Port " + std::to_string(server.port()) + "\n"
                                               "    User " + std::string(::getpwuid(::getuid())->pw_name) + "\n");
    make_folder(work / "far");
    make_folder(work / "dl");
    write_random_file(work / "far/FILE.BIN", 5'000, 39);
    auto result = run_dsz({{"port", "ssh:far-test", "rz", work / "dl"}, server.env(), work.str()});
    EXPECT_EQ(result.status, 0) << result.screen;
    EXPECT_TRUE(file_bytes(work / "dl/FILE.BIN"));
}

// A key with a passphrase: asked on the terminal, not echoed.
TEST(SshLogin, AKeysPassphraseIsAskedOnTheTerminalWithoutEcho)
{
    SshServer server;
    TempDir work;
    make_folder(work / "far");
    make_folder(work / "dl");
    write_random_file(work / "far/FILE.BIN", 5'000, 38);
    server.set_far_command("cd '" + work / "far" + "' && exec sz FILE.BIN 2>/dev/null");
    std::string key = server.home() + "/.ssh/id_ed25519";
    make_key(key, "open sesame 42");
    std::filesystem::copy_file(key + ".pub", server.authorized_keys(), std::filesystem::copy_options::overwrite_existing);
    auto session = start_dsz({{"port", server.word(), "rz", work / "dl"}, server.env(), work.str()});
    ASSERT_TRUE(session->wait_for_text("assphrase")) << session->screen_text();
    session->wait_quiet(50ms, 500ms);
    session->send("open sesame 42\r");
    EXPECT_EQ(session->wait_exit(scaled(30s)), 0) << session->screen_text();
    EXPECT_TRUE(file_bytes(work / "dl/FILE.BIN"));
    EXPECT_EQ(session->raw_output().find("sesame"), std::string::npos) << session->screen_text();
}

// dsz with no terminal at all, as a batch run has it: what it said and its status.
DszResult run_without_terminal(const SshServer& server, const TempDir& work)
{
    std::string out = work / "said";
    std::string line = "exec env HOME='" + server.home() + "' '" + bin_path("dsz") + "' port " + server.word() + " rz '"
                       + work / "dl" + "' </dev/null >'" + out + "' 2>&1";
    Child child({"setsid", "sh", "-c", line}, work.str());
    auto status = child.wait(scaled(30s));
    return {status, read_file(out)};
}

TEST(SshHostKeys, UnknownRefusedUntilAcceptedAndAChangedKeyRefused)
{
    SshServer server;
    TempDir work;
    server.set_far_command("cd '" + work / "far" + "' && exec sz FILE.BIN");
    make_folder(work / "far");
    make_folder(work / "dl");
    write_random_file(work / "far/FILE.BIN", 5'000, 36);
    std::string shown = key_fingerprint(server.host_public_key());
    ASSERT_TRUE(shown.starts_with("SHA256:")) << shown;
    server.forget_host_key();

    // A batch run cannot be asked: refused, with the key and how to accept it.
    auto batch = run_without_terminal(server, work);
    EXPECT_EQ(batch.status, 1) << batch.screen;
    EXPECT_NE(batch.screen.find("is not known (not in " + server.known_hosts() + "): its key is ssh-ed25519 " + shown),
              std::string::npos)
        << batch.screen;
    EXPECT_NE(batch.screen.find("connect once from a terminal"), std::string::npos) << batch.screen;
    EXPECT_FALSE(std::filesystem::exists(server.known_hosts()));

    // On a terminal the question is asked: no adds nothing, yes adds the key.
    for (std::string answer : {"no", "yes"}) {
        SCOPED_TRACE(answer);
        auto session = start_dsz({{"port", server.word(), "rz", work / "dl"}, server.env(), work.str()});
        ASSERT_TRUE(session->wait_for_text("(yes/no)?")) << session->screen_text();
        EXPECT_NE(session->screen_text().find(shown), std::string::npos) << session->screen_text();
        session->send(answer + "\r");
        bool yes = answer == "yes";
        EXPECT_EQ(session->wait_exit(scaled(30s)), yes ? 0 : 1) << session->screen_text();
        EXPECT_EQ(std::filesystem::exists(server.known_hosts()), yes);
        if (!yes) {
            EXPECT_NE(session->screen_text().find("was not accepted; nothing was added"), std::string::npos)
                << session->screen_text();
        }
    }
    EXPECT_TRUE(file_bytes(work / "dl/FILE.BIN"));
    std::filesystem::remove(work / "dl/FILE.BIN");
    // Known now: the batch run goes through.
    batch = run_without_terminal(server, work);
    EXPECT_EQ(batch.status, 0) << batch.screen;

    // A key other than the one known: refused with both, known_hosts untouched.
    server.trust_other_key();
    std::string before = read_file(server.known_hosts());
    std::string other = key_fingerprint(server.folder() + "/other_key.pub");
    auto result = run_dsz({{"port", server.word(), "rz", work / "dl"}, server.env(), work.str()});
    EXPECT_EQ(result.status, 1) << result.screen;
    std::string flat;
    for (char c : result.screen)
        if (c != '\n')
            flat.push_back(c);
    EXPECT_NE(flat.find("has CHANGED"), std::string::npos) << result.screen;
    EXPECT_NE(result.screen.find(other), std::string::npos) << result.screen;
    EXPECT_NE(result.screen.find(shown), std::string::npos) << result.screen;
    EXPECT_EQ(read_file(server.known_hosts()), before);
}

TEST(SshTransferErrors, EachFailureSaysWhatFailed)
{
    unsigned free_port = unused_port();
    SilentServer silent;
    struct Case {
        const char* what;
        std::string word;
        std::string says;  // a regular expression
    };
    const Case cases[] = {
        {"nothing listening", "ssh:127.0.0.1:" + std::to_string(free_port),
         "port ssh:127\\.0\\.0\\.1:" + std::to_string(free_port)
             + ": connection refused: nothing is listening on 127\\.0\\.0\\.1 port " + std::to_string(free_port)},
        {"a malformed word", "ssh:me@", "port ssh:me@: the host is missing \\(ssh:\\[USER@\\]HOST\\[:PORT\\]\\)"},
        {"a silent server", "ssh:127.0.0.1:" + std::to_string(silent.port),
         "port ssh:127\\.0\\.0\\.1:" + std::to_string(silent.port)
             + ": the SSH handshake with 127\\.0\\.0\\.1 port [0-9]+ failed \\(within 10 s\\)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir work;
        auto started = std::chrono::steady_clock::now();
        auto result = run_dsz({{"port", c.word, "rz", work.str()}, {{"HOME", work.str()}}, work.path()});
        EXPECT_EQ(result.status, 1) << result.screen;
        EXPECT_TRUE(std::regex_search(result.screen, std::regex(c.says))) << result.screen;
        EXPECT_LT(std::chrono::steady_clock::now() - started, scaled(20s));
    }
}

// The far sender is stopped (SIGSTOP) once a part has arrived, for as long
// as the test wants: the server is stopped there.
TEST(SshTransferErrors, AServerStoppedMidwayEndsLikeAHangUp)
{
    SshServer server;
    TempDir work;
    make_folder(work / "far");
    make_folder(work / "dl");
    std::string first = write_random_file(work / "far/big.bin", 64'000'000, 40);
    server.set_far_command("cd '" + work / "far" + "' && exec sh -c 'echo $$ >sz.pid; exec sz big.bin 2>/dev/null'");
    auto session = start_dsz({{"port", server.word(), "rz", work / "dl"}, server.env(), work.path()});
    auto arriving = [&] {
        std::error_code error;
        return std::filesystem::file_size(work / "dl/big.bin", error) > 0 && !error;
    };
    ASSERT_TRUE(session->wait_until(arriving, 20s)) << session->screen_text();
    const pid_t sender = pid_t(std::stol(read_file(work / "far/sz.pid")));
    StoppedProcess held(sender);
    ASSERT_TRUE(held.stopped());
    auto received = [&] {
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(work / "dl", error))
            if (entry.path().filename() == "big.bin" && entry.file_size(error) > 0)
                return true;
        return false;
    };
    ASSERT_TRUE(session->wait_until(received, 20s)) << session->screen_text();
    server.stop_server();
    auto stopped = std::chrono::steady_clock::now();
    EXPECT_EQ(session->wait_exit(10s), 1) << session->screen_text();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, scaled(5s)) << "well before the idle time";
    session->wait_quiet(50ms, 500ms);
    EXPECT_NE(session->screen_text().find("Transfer failed: the line hung up; partial file kept: " + work / "dl/big.bin"),
              std::string::npos)
        << session->screen_text();
    auto partial = file_bytes(work / "dl/big.bin");
    ASSERT_TRUE(partial);
    EXPECT_LT(partial->size(), first.size());
    EXPECT_EQ(*partial, first.substr(0, partial->size()));
}

} // namespace
} // namespace daxi::test
