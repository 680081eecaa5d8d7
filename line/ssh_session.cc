// The connection is made by the network lines' own connect, so that an ssh:
// line fails as they do (name not found, refused, no answer in time), unless
// the SSH configuration names a proxy command, which libssh then runs.
#include "ssh_session.hh"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <cstdlib>
#include <unistd.h>

#include "network_connect.hh"
#include "ssh_authentication.hh"
#include "ssh_host_key.hh"
#include "terminal_prompt.hh"
#include "window_size.hh"

namespace daxi::line {

namespace {

// A string libssh made, as ours.
std::string taken(char* text)
{
    std::string copy = text ? text : "";
    if (text)
        ssh_string_free_char(text);
    return copy;
}

std::string option_text(ssh_session session, ssh_options_e option)
{
    char* value = nullptr;
    return ssh_options_get(session, option, &value) == SSH_OK ? taken(value) : std::string();
}

// The terminal we run on, whose size the far pseudo-terminal takes.
int sized_terminal()
{
    for (int fd : {STDOUT_FILENO, STDIN_FILENO, STDERR_FILENO})
        if (window_size(fd))
            return fd;
    return -1;
}

std::string seconds_text(std::chrono::milliseconds bound)
{
    return std::to_string((bound.count() + 999) / 1000) + " s";
}

} // namespace

SshSession::SshSession() : m_callbacks(std::make_unique<ssh_callbacks_struct>()) {}

SshSession::~SshSession()
{
    if (m_channel) {
        ssh_channel_close(m_channel);
        ssh_channel_free(m_channel);
    }
    if (m_session) {
        ssh_disconnect(m_session);
        ssh_free(m_session);
    }
}

int SshSession::fd() const
{
    return ssh_get_fd(m_session);
}

std::unique_ptr<SshSession> SshSession::open(const NetworkAddress& address, const SshOptions& options,
                                             std::string& message)
{
    std::unique_ptr<SshSession> line(new SshSession);
    auto fail = [&](const std::string& why) {
        message = "port " + address.word + ": " + why;
        return nullptr;
    };
    ssh_session session = line->m_session = ssh_new();
    if (!session)
        return fail("cannot start an SSH session (out of memory)");
    int quiet = SSH_LOG_NOLOG;
    ssh_options_set(session, SSH_OPTIONS_LOG_VERBOSITY, &quiet);
    // ~/.ssh is where HOME says, as for ssh, not the password file's home.
    std::string ssh_dir = "~/.ssh";
    if (const char* home = std::getenv("HOME"); home && *home) {
        ssh_dir = std::string(home) + "/.ssh";
        ssh_options_set(session, SSH_OPTIONS_SSH_DIR, ssh_dir.c_str());
        ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, (ssh_dir + "/known_hosts").c_str());
    }
    ssh_options_set(session, SSH_OPTIONS_HOST, address.host.c_str());
    if (ssh_options_parse_config(session, nullptr) != 0)
        return fail("cannot read the SSH configuration (" + ssh_dir + "/config): " + ssh_get_error(session));
    // What the port word says wins over the configuration.
    if (!address.user.empty())
        ssh_options_set(session, SSH_OPTIONS_USER, address.user.c_str());
    else if (option_text(session, SSH_OPTIONS_USER).empty())
        ssh_options_set(session, SSH_OPTIONS_USER, nullptr);  // the local user's name
    if (address.port) {
        unsigned port = address.port;
        ssh_options_set(session, SSH_OPTIONS_PORT, &port);
    }
    long timeout = long((options.answer_bound.count() + 999) / 1000);
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &timeout);

    std::string host = option_text(session, SSH_OPTIONS_HOST);
    std::string user = option_text(session, SSH_OPTIONS_USER);
    unsigned port = 22;
    ssh_options_get_port(session, &port);
    if (option_text(session, SSH_OPTIONS_PROXYCOMMAND).empty()) {
        NetworkAddress target {NetworkKind::tcp, host, port, address.word, {}};
        Descriptor socket = connect_network(target, options.connect_bound, message);
        if (!socket.valid())
            return nullptr;
        // libssh closes it with the session.
        int fd = socket.release();
        ssh_options_set(session, SSH_OPTIONS_FD, &fd);
    }
    if (ssh_connect(session) != SSH_OK)
        return fail("the SSH handshake with " + host + " port " + std::to_string(port) + " failed (within "
                    + seconds_text(options.answer_bound) + "): " + ssh_get_error(session));

    TerminalPrompt prompt;
    std::string why;
    HostKeyPlace place {host, port, option_text(session, SSH_OPTIONS_KNOWNHOSTS), address.word};
    if (place.known_hosts.empty())
        place.known_hosts = ssh_dir + "/known_hosts";
    if (!check_host_key(session, place, prompt, why))
        return fail(why);
    if (!authenticate(session, {user, host, ssh_dir}, prompt, *line->m_callbacks, why))
        return fail(why);

    ssh_channel channel = line->m_channel = ssh_channel_new(session);
    if (!channel || ssh_channel_open_session(channel) != SSH_OK)
        return fail("the server refused a session: " + std::string(ssh_get_error(session)));
    const char* term = std::getenv("TERM");
    line->m_terminal_fd = sized_terminal();
    if (line->m_terminal_fd >= 0)
        line->m_window = window_size(line->m_terminal_fd).value_or(line->m_window);
    const WindowSize size = line->m_window;
    if (ssh_channel_request_pty_size(channel, term && *term ? term : "dumb", size.columns, size.rows) != SSH_OK)
        return fail("the server refused a pseudo-terminal: " + std::string(ssh_get_error(session)));
    if (ssh_channel_request_shell(channel) != SSH_OK)
        return fail("the server refused a shell: " + std::string(ssh_get_error(session)));
    ssh_set_blocking(session, 0);
    return line;
}

} // namespace daxi::line
