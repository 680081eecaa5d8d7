// sshd runs as the user running the test, with PAM off and the key files'
// modes unchecked (the test's folders are its own), no pid file and nothing
// read from the system's configuration. Its log goes to sshd.log in the
// test's folder.
#include "sshd_fixture.hh"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "descriptor.hh"
#include "local_port.hh"
#include "ser2net_fixture.hh"

namespace daxi::test {

namespace {

using namespace std::chrono_literals;

std::string user_name()
{
    passwd* entry = ::getpwuid(::getuid());
    return entry ? entry->pw_name : "root";
}

// Runs a short command to its end; its status.
int run_quietly(const std::vector<std::string>& argv, const std::string& cwd = {})
{
    Child child(argv, cwd);
    return child.wait(scaled(30s)).value_or(-1);
}

// The processes started under pid, children first found.
std::vector<pid_t> descendants(pid_t pid)
{
    std::vector<pid_t> found {pid};
    for (size_t at = 0; at < found.size(); ++at) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
            std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::ifstream stat(entry.path() / "stat");
            std::string text((std::istreambuf_iterator<char>(stat)), {});
            size_t close = text.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream fields(text.substr(close + 2));
            char state = 0;
            pid_t parent = 0;
            fields >> state >> parent;
            if (parent == found[at])
                found.push_back(pid_t(std::stoi(name)));
        }
    }
    return found;
}

std::string command_name(pid_t pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

} // namespace

void make_key(const std::string& path, const std::string& passphrase)
{
    std::filesystem::remove(path);
    std::filesystem::remove(path + ".pub");
    if (run_quietly({"ssh-keygen", "-q", "-t", "ed25519", "-N", passphrase, "-C", "daxi-test", "-f", path}) != 0)
        throw std::runtime_error("ssh-keygen could not make " + path);
}

std::string key_fingerprint(const std::string& public_key)
{
    TempDir scratch;
    std::string out = scratch / "fingerprint";
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Child child({"ssh-keygen", "-l", "-E", "sha256", "-f", public_key}, {}, -1, fd);
    ::close(fd);
    child.wait(scaled(30s));
    std::istringstream words(read_file(out));
    std::string bits, fingerprint;
    words >> bits >> fingerprint;
    return fingerprint;
}

SshServer::SshServer()
{
    // sshd run by root wants its privilege separation folder.
    if (::geteuid() == 0)
        ::mkdir("/run/sshd", 0755);
    make_folder(home() + "/.ssh");
    ::chmod((home() + "/.ssh").c_str(), 0700);
    make_key(m_dir / "host_key");
    make_key(home() + "/.ssh/id_ed25519");
    std::filesystem::copy_file(home() + "/.ssh/id_ed25519.pub", m_dir / "authorized_keys");
    set_far_command("exec sh -i");
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (start_server()) {
            trust_host_key();
            return;
        }
    }
    throw std::runtime_error("sshd did not start listening (see its log)");
}

SshServer::~SshServer()
{
    stop_server();
}

bool SshServer::start_server()
{
    m_port = unused_port();
    std::string config = m_dir / "sshd_config";
    write_file(config, "ListenAddress 127.0.0.1\n"
                       "Port " + std::to_string(m_port) + "\n"
                       "HostKey " + m_dir / "host_key" + "\n"
                       "AuthorizedKeysFile " + m_dir / "authorized_keys" + "\n"
                       "PidFile none\n"
                       "UsePAM no\n"
                       "StrictModes no\n"
                       "PasswordAuthentication no\n"
                       "KbdInteractiveAuthentication no\n"
                       "PermitRootLogin prohibit-password\n"
                       "AllowUsers " + user_name() + "\n"
                       "UseDNS no\n"
                       "PrintMotd no\n"
                       "PrintLastLog no\n"
                       "LogLevel VERBOSE\n"
                       "ForceCommand sh " + m_dir / "far-command" + "\n");
    m_server = std::make_unique<Child>(
        std::vector<std::string>{"sh", "-c", "exec /usr/sbin/sshd -D -e -f '" + config + "' 2>>'" + m_dir / "sshd.log" + "'"},
        m_dir.str());
    return comes_to_listen(m_server, m_port);
}

std::string SshServer::word() const
{
    return "ssh:127.0.0.1:" + std::to_string(m_port);
}

std::map<std::string, std::string> SshServer::env() const
{
    return {{"HOME", home()}, {"TERM", "xterm"}};
}

void SshServer::set_far_command(const std::string& command)
{
    write_file(m_dir / "far-command", command + "\n");
}

void SshServer::trust_host_key()
{
    std::istringstream key(read_file(host_public_key()));
    std::string type, data;
    key >> type >> data;
    write_file(known_hosts(), "[127.0.0.1]:" + std::to_string(m_port) + " " + type + " " + data + "\n");
}

void SshServer::trust_other_key()
{
    make_key(m_dir / "other_key");
    std::istringstream key(read_file(m_dir / "other_key.pub"));
    std::string type, data;
    key >> type >> data;
    write_file(known_hosts(), "[127.0.0.1]:" + std::to_string(m_port) + " " + type + " " + data + "\n");
}

void SshServer::forget_host_key()
{
    std::filesystem::remove(known_hosts());
}

std::optional<pid_t> SshServer::far_process(const std::string& name) const
{
    if (!m_server)
        return std::nullopt;
    for (pid_t pid : descendants(m_server->pid()))
        if (pid != m_server->pid() && command_name(pid) == name)
            return pid;
    return std::nullopt;
}

void SshServer::stop_server()
{
    if (!m_server)
        return;
    for (pid_t pid : descendants(m_server->pid()))
        if (pid != m_server->pid())
            ::kill(pid, SIGKILL);
    m_server.reset();
}

HeldPipe::HeldPipe(const std::string& path, std::string bytes) : m_bytes(std::move(bytes))
{
    if (::mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error("cannot make the pipe " + path);
    // Read and write, so that the open does not wait for a reader.
    m_pipe.reset(::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    m_feed = std::thread([this] {
        size_t put = 0;
        auto deadline = std::chrono::steady_clock::now() + scaled(30s);
        while (put < m_bytes.size() && !m_done && std::chrono::steady_clock::now() < deadline) {
            ssize_t n = ::write(m_pipe.get(), m_bytes.data() + put, m_bytes.size() - put);
            if (n > 0)
                put += size_t(n);
            else
                ::poll(nullptr, 0, 5);
        }
    });
}

HeldPipe::~HeldPipe()
{
    m_done = true;
    m_feed.join();
}

SshAgent::SshAgent(const std::string& folder, const std::string& key) : m_socket(folder + "/agent.sock")
{
    if (m_socket.size() >= sizeof(sockaddr_un{}.sun_path)) {
        std::string pattern = "/tmp/daxi-agent-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("no folder for ssh-agent's socket");
        m_short_folder.path = pattern;
        m_socket = m_short_folder.path + "/agent.sock";
    }
    // It says its settings on its output: nothing for the test's.
    Descriptor quiet(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    m_agent = std::make_unique<Child>(std::vector<std::string>{"ssh-agent", "-D", "-a", m_socket}, folder, -1,
                                      quiet.get());
    if (!wait_for_file(m_socket, scaled(10s)))
        throw std::runtime_error("ssh-agent did not start");
    if (run_quietly({"env", "SSH_AUTH_SOCK=" + m_socket, "ssh-add", "-q", key}) != 0)
        throw std::runtime_error("ssh-add could not add " + key);
}

SshAgent::ShortFolder::~ShortFolder()
{
    std::error_code ignored;
    if (!path.empty())
        std::filesystem::remove_all(path, ignored);
}

} // namespace daxi::test
