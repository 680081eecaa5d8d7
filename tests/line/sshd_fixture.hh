// An SSH server for one test: the system's sshd on 127.0.0.1 and a free
// port, in the foreground (-D -e), with a configuration, a host key and an
// authorized key made here, stopped by its PID. The far account is the
// user running the test; what its shell runs for each connection is the
// test's far command. A HOME of the test's own holds ~/.ssh: the user key,
// and known_hosts with the server's key unless the test forgets it.
#pragma once

#include <atomic>
#include <map>
#include <thread>
#include <memory>
#include <string>

#include "descriptor.hh"
#include "temp_dir.hh"
#include "transfer_fixture.hh"

namespace daxi::test {

// Makes an ed25519 key pair at path (and path.pub), its private half
// encrypted with passphrase when one is given; throws when it cannot.
void make_key(const std::string& path, const std::string& passphrase = {});
// "SHA256:..." of a public key file, as ssh-keygen -l prints it.
std::string key_fingerprint(const std::string& public_key);

class SshServer {
public:
    SshServer();
    ~SshServer();
    SshServer(const SshServer&) = delete;
    SshServer& operator=(const SshServer&) = delete;

    unsigned port() const { return m_port; }
    // ssh:127.0.0.1:PORT
    std::string word() const;
    std::string folder() const { return m_dir.str(); }
    // The test's HOME, with .ssh in it.
    std::string home() const { return m_dir / "home"; }
    std::string known_hosts() const { return home() + "/.ssh/known_hosts"; }
    std::string host_public_key() const { return m_dir / "host_key.pub"; }
    // The keys the server takes for the far account.
    std::string authorized_keys() const { return m_dir / "authorized_keys"; }
    // HOME and TERM for a program that connects.
    std::map<std::string, std::string> env() const;
    // The shell command the far account runs for the next connections.
    void set_far_command(const std::string& command);
    // known_hosts as the test wants it: the server's key, a key of another
    // host, or none.
    void trust_host_key();
    void trust_other_key();
    void forget_host_key();
    // Stops sshd and what it started for its connections.
    void stop_server();
    pid_t server_pid() const { return m_server ? m_server->pid() : -1; }
    // A live process started for a connection, by its command name.
    std::optional<pid_t> far_process(const std::string& name) const;

private:
    bool start_server();
    TempDir m_dir;
    unsigned m_port = 0;
    std::unique_ptr<Child> m_server;
};

// A named pipe for a far sender to read a file from: bytes go in, and then
// it stays open with nothing more, so the sender stops midway until the end.
class HeldPipe {
public:
    HeldPipe(const std::string& path, std::string bytes);
    ~HeldPipe();
    HeldPipe(const HeldPipe&) = delete;
    HeldPipe& operator=(const HeldPipe&) = delete;

private:
    Descriptor m_pipe;
    std::string m_bytes;
    std::atomic<bool> m_done {false};
    std::thread m_feed;
};

// An ssh-agent of the test's own, holding one key.
class SshAgent {
public:
    SshAgent(const std::string& folder, const std::string& key);
    const std::string& socket() const { return m_socket; }

private:
    // A socket's path holds at most 107 bytes: under a long TMPDIR the
    // socket goes to a folder of its own in /tmp, removed after the agent.
    struct ShortFolder {
        std::string path;
        ShortFolder() = default;
        ShortFolder(const ShortFolder&) = delete;
        ShortFolder& operator=(const ShortFolder&) = delete;
        ~ShortFolder();
    };
    ShortFolder m_short_folder;
    std::string m_socket;
    std::unique_ptr<Child> m_agent;
};

} // namespace daxi::test
