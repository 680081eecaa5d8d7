// A line handed down from the program that opened it: dsz adopts it when it
// names the same port, without a second open or lock, and never uses a
// descriptor the environment names blindly.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "descriptor.hh"
#include "inherited_line.hh"
#include "transfer_fixture.hh"

namespace daxi::test {
namespace {

using namespace std::chrono_literals;
using line::EnvironmentLookup;

EnvironmentLookup environment_of(std::map<std::string, std::string> values)
{
    return [values](const std::string& name) -> std::optional<std::string> {
        auto found = values.find(name);
        if (found == values.end())
            return std::nullopt;
        return found->second;
    };
}

std::string real_path(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? resolved : path;
}

struct Pty {
    Pty()
    {
        int master_fd = -1, slave_fd = -1;
        char name[256];
        if (::openpty(&master_fd, &slave_fd, name, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        master.reset(master_fd);
        slave.reset(slave_fd);
        device = name;
    }
    Descriptor master, slave;
    std::string device;
};

TEST(InheritedDescriptor, OnlyAnOpenTerminalOrSocketIsTaken)
{
    TempDir work;
    Pty pty;
    int sockets[2];
    ASSERT_TRUE(make_socketpair(sockets));
    Descriptor socket_end(sockets[0]), other_end(sockets[1]);
    int pipe_ends[2];
    ASSERT_TRUE(make_pipe(pipe_ends));
    Descriptor pipe_read(pipe_ends[0]), pipe_write(pipe_ends[1]);
    write_file(work / "plain", "x");
    Descriptor plain(::open((work / "plain").c_str(), O_RDONLY | O_CLOEXEC));
    Descriptor closed(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    std::string closed_number = std::to_string(closed.get());
    closed.reset();

    struct Case {
        const char* name;
        std::optional<std::string> value;
        bool taken;
        std::string note;
    };
    const Case cases[] = {
        {"nothing named", std::nullopt, false, ""},
        {"empty", "", false, ""},
        {"a terminal", std::to_string(pty.slave.get()), true, ""},
        {"a socket", std::to_string(socket_end.get()), true, ""},
        {"not open", closed_number, false, "DAXI_LINE_FD=" + closed_number + " is not an open descriptor; ignored"},
        {"a pipe", std::to_string(pipe_read.get()), false,
         "DAXI_LINE_FD=" + std::to_string(pipe_read.get()) + " is neither a terminal nor a socket; ignored"},
        {"a file", std::to_string(plain.get()), false,
         "DAXI_LINE_FD=" + std::to_string(plain.get()) + " is neither a terminal nor a socket; ignored"},
        {"standard input", "0", false, "DAXI_LINE_FD=0 is a standard descriptor, not a line; ignored"},
        {"not a number", "4x", false, "DAXI_LINE_FD=4x is not a descriptor number; ignored"},
        {"negative", "-5", false, "DAXI_LINE_FD=-5 is not a descriptor number; ignored"},
        {"too long", "99999999999999999999", false,
         "DAXI_LINE_FD=99999999999999999999 is not a descriptor number; ignored"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> values{{"DAXI_LINE_PORT", "/dev/ttyS0"}};
        if (c.value)
            values["DAXI_LINE_FD"] = *c.value;
        std::string note;
        auto inherited = line::inherited_descriptor(environment_of(values), note);
        EXPECT_EQ(inherited.has_value(), c.taken);
        EXPECT_EQ(note, c.note);
        if (inherited) {
            EXPECT_EQ(std::to_string(inherited->fd), *c.value);
            EXPECT_EQ(inherited->port_word, "/dev/ttyS0");
        }
    }
}

TEST(InheritedDescriptor, NamesTheSamePortByWordOrByDevice)
{
    TempDir work;
    Pty held, other;
    std::string link = work / "ttyLINK";
    std::filesystem::create_symlink(held.device, link);
    auto env = environment_of({{"DAXI_COM3", link}});

    struct Case {
        const char* name;
        std::string parent_word;
        std::string child_word;
        bool same;
    };
    const Case cases[] = {
        {"the same word", "3", "3", true},
        {"a link and its device", link, held.device, true},
        {"COM3 and the link it names", "3", link, true},
        {"no word, the same device", "", link, true},
        {"another device", link, other.device, false},
        {"another COM port", "3", "4", false},
        {"the loopback", "3", "loop", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto resolved = line::resolve_port(c.child_word, env);
        ASSERT_TRUE(std::holds_alternative<line::PortTarget>(resolved));
        line::InheritedDescriptor inherited{held.slave.get(), c.parent_word};
        EXPECT_EQ(line::names_same_port(inherited, std::get<line::PortTarget>(resolved), env), c.same);
    }
}

// What the child changes on the open file it shares with its parent goes
// back when it is done: the descriptor's blocking mode and the speed.
TEST(InheritedLine, PutsBackWhatItChanged)
{
    Pty pty;
    termios before {};
    ::tcgetattr(pty.slave.get(), &before);
    ::cfsetispeed(&before, B2400);
    ::cfsetospeed(&before, B2400);
    ::tcsetattr(pty.slave.get(), TCSANOW, &before);
    int flags_before = ::fcntl(pty.slave.get(), F_GETFL);
    ASSERT_EQ(flags_before & O_NONBLOCK, 0);
    {
        std::string message;
        line::LineSettings settings;
        settings.speed = 19200;
        auto line = line::InheritedLine::adopt(::dup(pty.slave.get()), "COM1", settings, message);
        ASSERT_TRUE(line) << message;
        EXPECT_NE(::fcntl(pty.slave.get(), F_GETFL) & O_NONBLOCK, 0);
        EXPECT_NE(::fcntl(line->fd(), F_GETFD) & FD_CLOEXEC, 0) << "lrzsz would hold the line";
        termios during {};
        ::tcgetattr(pty.slave.get(), &during);
        EXPECT_EQ(::cfgetospeed(&during), speed_t(B19200));
        EXPECT_EQ(line->describe(), "COM1");
        EXPECT_FALSE(line->set_speed(12345, message));
        EXPECT_NE(message.find("speed 12345: this system cannot set it"), std::string::npos) << message;
    }
    termios after {};
    ::tcgetattr(pty.slave.get(), &after);
    EXPECT_EQ(::cfgetospeed(&after), speed_t(B2400));
    EXPECT_EQ(::fcntl(pty.slave.get(), F_GETFL), flags_before);
}

// A parent holds the line, locked; dsz, started by it, sends and receives
// over the very descriptor, by ZMODEM with lrzsz at the far end of socat.
TEST(HandedDownLine, TransferRunsWithoutASecondOpenOrLock)
{
    struct Case {
        const char* name;
        bool upload;
        bool child_names_the_device;  // else the same word as the parent
    };
    for (const Case c : {Case{"receive, the same word", false, false}, Case{"send, the device", true, true}}) {
        SCOPED_TRACE(c.name);
        TempDir work;
        make_folder(work / "far");
        make_folder(work / "dl");
        std::string source = c.upload ? work / "UP.BIN" : work / "far/DOWN.BIN";
        std::string bytes = write_random_file(source, 200'000, 31);
        std::string tty = work / "ttyH0";
        FarLine far;
        far.name_as(tty);
        far.start(c.upload ? std::vector<std::string>{"rz"} : std::vector<std::string>{"sz", "DOWN.BIN"}, work / "far");

        std::string child_port = c.child_names_the_device ? real_path(tty) : tty;
        std::vector<std::string> words{tty, bin_path("dsz"), "port", child_port, "speed", "115200"};
        if (c.upload)
            words.insert(words.end(), {"sz", source});
        else
            words.insert(words.end(), {"rz", work / "dl/"});
        DszRun run(words, {{"DAXI_LOCK_DIR", work.path()}}, work.path());
        run.wrapper = DAXI_LINE_PARENT;
        auto session = start_dsz(run);
        ASSERT_EQ(session->wait_exit(scaled(60s)), 0) << session->screen_text();
        session->wait_quiet(50ms, 500ms);
        std::string screen = session->screen_text();
        EXPECT_TRUE(far.wait(10s).has_value());
        EXPECT_EQ(read_file(c.upload ? work / "far/UP.BIN" : work / "dl/DOWN.BIN"), bytes);
        EXPECT_EQ(screen.find("busy"), std::string::npos) << screen;
        EXPECT_EQ(screen.find("locked by"), std::string::npos) << screen;
        // One lock file, the parent's, still there when dsz has ended.
        EXPECT_NE(screen.find(" held by " + std::to_string(session->pid())), std::string::npos) << screen;
        EXPECT_EQ(screen.find(" held by ", screen.find(" held by ") + 1), std::string::npos) << screen;
    }
}

// A descriptor that is not open is passed over with a note, and the port is
// opened as usual.
TEST(HandedDownLine, UnusableDescriptorIsIgnoredWithANote)
{
    TempDir work;
    make_folder(work / "far");
    make_folder(work / "dl");
    std::string bytes = write_random_file(work / "far/A.BIN", 50'000, 32);
    std::string tty = work / "ttyH1";
    FarLine far;
    far.name_as(tty);
    far.start({"sz", "A.BIN"}, work / "far");
    auto result = run_dsz({{"port", tty, "rz", work / "dl/"},
                           {{"DAXI_LOCK_DIR", work.path()}, {"DAXI_LINE_FD", "987"}, {"DAXI_LINE_PORT", tty}},
                           work.path()});
    ASSERT_EQ(result.status, 0) << result.screen;
    EXPECT_NE(result.screen.find("DAXI_LINE_FD=987 is not an open descriptor; ignored"), std::string::npos)
        << result.screen;
    EXPECT_EQ(read_file(work / "dl/A.BIN"), bytes);
}

// Over the loopback too, a descriptor that is no line is passed over with
// the note, in a transfer and in t.
TEST(HandedDownLine, TheLoopbackNotesAnUnusableDescriptorToo)
{
    struct Case {
        const char* what;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"a send", {"port", "loop", "sz", "up/a.bin"}},
        {"talk", {"port", "loop", "t"}},
    };
    for (const char* value : {"junk", "987"}) {
        const std::string note = std::string("DAXI_LINE_FD=") + value
                                 + (value == std::string("junk") ? " is not a descriptor number; ignored"
                                                                 : " is not an open descriptor; ignored");
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " with " + value);
            TempDir work;
            make_folder(work / "remote/inbox");
            make_folder(work / "up");
            write_random_file(work / "up/a.bin", 1000, 33);
            auto session = start_dsz({c.words, {{"DAXI_LINE_FD", value}}, work.path()});
            if (c.words.back() == "t") {
                EXPECT_TRUE(session->wait_for_text("talking on")) << session->screen_text();
                session->send_key(Key::f1);
            }
            EXPECT_EQ(session->wait_exit(30s), 0) << session->screen_text();
            session->wait_quiet(50ms, 500ms);
            EXPECT_NE(session->screen_text().find(note), std::string::npos) << session->screen_text();
        }
    }
}

} // namespace
} // namespace daxi::test
