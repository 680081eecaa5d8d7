// `t` over the line the port word names. Each receive is the caller's, run
// in this process over the open line; the menu is run through COMSPEC as a
// child with the line handed down.
#include "talk_command.hh"

#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "command_runner.hh"
#include "interpreter_path.hh"
#include "line_hand_over.hh"
#include "line_speed.hh"
#include "inherited_line.hh"
#include "open_line.hh"
#include "port_name.hh"
#include "program_message.hh"
#include "search_path.hh"
#include "shell_line.hh"
#include "signal_pipe.hh"
#include "talk_session.hh"
#include "terminal_mode.hh"

namespace daxi::talk {

namespace {

namespace fs = std::filesystem;
using line::process_environment;

int refuse(const std::string& program, const std::string& message)
{
    print_program_message(program, message);
    return 1;
}

// The line stays up after `t`: closing the device would drop DTR through
// HUPCL. A second descriptor, closed after the line's own, makes that close
// not the last one; HUPCL is then set as `o` asks before this one goes.
class KeepLineUp {
public:
    KeepLineUp(int fd, bool drop_dtr) : m_fd(::fcntl(fd, F_DUPFD_CLOEXEC, 3)), m_drop_dtr(drop_dtr) {}
    ~KeepLineUp()
    {
        if (m_fd < 0)
            return;
        termios mode {};
        if (::tcgetattr(m_fd, &mode) == 0) {
            if (m_drop_dtr)
                mode.c_cflag |= HUPCL;
            else
                mode.c_cflag &= ~tcflag_t(HUPCL);
            ::tcsetattr(m_fd, TCSANOW, &mode);
        }
        ::close(m_fd);
    }
    KeepLineUp(const KeepLineUp&) = delete;
    KeepLineUp& operator=(const KeepLineUp&) = delete;

private:
    int m_fd;
    bool m_drop_dtr;
};

// This program under the name it was started by (gsz is a link beside dsz).
std::string own_path(const std::string& program)
{
    const std::string self = running_program_path();
    if (self.empty())
        return program;
    return (fs::path(self).parent_path() / program).string();
}

class TalkChildren : public TalkActions {
public:
    TalkChildren(const TalkRequest& request, const TalkReceive& receive, line::Line& line, TerminalMode& mode)
        : m_program(request.program), m_request(request), m_receive(receive), m_line(line), m_mode(mode)
    {
    }

    int receive_zmodem() override { return m_receive("rz", m_line, m_mode); }
    int receive_ymodem() override { return m_receive("rb", m_line, m_mode); }

    void menu(char start_request) override
    {
        std::string self = own_path(m_program);
        export_default_interpreter(self.c_str());
        LineHandOver lend(m_line, m_request.port, start_request);
        CommandRunner runner(m_mode);
        if (runner.run("daxi") != 0)
            print_program_message(m_program, "the menu could not be started: COMSPEC names no interpreter that runs");
    }

private:
    std::string m_program;
    const TalkRequest& m_request;
    const TalkReceive& m_receive;
    line::Line& m_line;
    TerminalMode& m_mode;
};

// The loopback's far side is a shell of our own, unless a parent handed
// down the line `loop` names.
std::unique_ptr<line::Line> open_talk_line(const TalkRequest& request, const line::PortTarget& port,
                                           std::string& problem, std::string& note)
{
    if (port.loopback && !line::handed_down(port, process_environment, note)) {
        std::string folder = process_environment("DAXI_LOOP_DIR").value_or("remote");
        return ShellLine::start(folder.empty() ? "remote" : folder, STDIN_FILENO, problem);
    }
    line::LineSettings settings{request.speed, request.handshake, request.ignore_carrier};
    return line::open_line(port, settings, problem, note);
}

} // namespace

int run_talk(const TalkRequest& request, const TalkReceive& receive)
{
    const std::string& program = request.program;
    auto resolved = line::resolve_port(request.port, process_environment);
    if (auto* error = std::get_if<line::PortError>(&resolved))
        return refuse(program, error->message);
    line::PortTarget port = std::get<line::PortTarget>(resolved);
    if (request.speed && !line::speed_constant(*request.speed))
        return refuse(program, "speed " + std::to_string(*request.speed)
                                   + ": not a speed this system can set (it can: " + line::settable_speeds() + ")");
    if (request.folder_problem)
        return refuse(program, "the download folder (DIRRX) " + *request.folder_problem);

    std::optional<KeepLineUp> keep_up;  // outlives the line
    std::string problem, note;
    auto line = open_talk_line(request, port, problem, note);
    if (!note.empty())
        refuse(program, note);
    if (!line)
        return refuse(program, problem);
    // Only a device we opened ourselves: a handed-down line is the parent's.
    bool own_device = !port.loopback && !line::handed_down(port, process_environment) && ::isatty(line->fd());
    if (own_device)
        keep_up.emplace(line->fd(), request.drop_dtr);

    TerminalMode mode(STDIN_FILENO, HangUp::ends_input);
    SignalPipe signals;  // after the mode, so that its handlers are the ones in force
    TalkChildren children(request, receive, *line, mode);
    TalkOptions options;
    options.echo = !request.local_echo      ? Echo::off
                   : request.echo_newline ? Echo::on_with_newline
                                          : Echo::on;
    options.leave_after_download = request.talk_once;
    options.program = program;
    options.line_name = line->describe();
    // A header's 18 bytes take this long to come at a low speed.
    if (request.speed && !port.loopback)
        options.header_hold += std::chrono::milliseconds(18 * 10 * 1000 / long(*request.speed));
    options.stop_fd = signals.fd();
    options.stop_requested = [&signals] {
        for (int signal : signals.take())
            if (signal != SIGCHLD)
                return true;
        return false;
    };
    return talk(*line, {STDIN_FILENO, STDOUT_FILENO, mode}, children, options);
}

} // namespace daxi::talk
