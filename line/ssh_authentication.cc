// Each method is tried only when the server offers it; the message of a
// failure lists what was tried, so that a user can tell a missing key from a
// refused one.
#include "ssh_authentication.hh"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace daxi::line {

namespace {

// The key files libssh tries by default, those that exist.
std::vector<std::string> key_files(const std::string& ssh_dir)
{
    std::vector<std::string> found;
    for (const char* name : {"id_ed25519", "id_ecdsa", "id_rsa"}) {
        std::error_code error;
        if (std::filesystem::exists(ssh_dir + "/" + name, error))
            found.push_back(name);
    }
    return found;
}

std::string joined(const std::vector<std::string>& parts, const char* between)
{
    std::string text;
    for (const auto& part : parts)
        text += (text.empty() ? "" : between) + part;
    return text;
}

std::string offered(int methods)
{
    std::vector<std::string> names;
    if (methods & SSH_AUTH_METHOD_PUBLICKEY)
        names.push_back("publickey");
    if (methods & SSH_AUTH_METHOD_INTERACTIVE)
        names.push_back("keyboard-interactive");
    if (methods & SSH_AUTH_METHOD_PASSWORD)
        names.push_back("password");
    if (methods & SSH_AUTH_METHOD_HOSTBASED)
        names.push_back("hostbased");
    if (methods & SSH_AUTH_METHOD_GSSAPI_MIC)
        names.push_back("gssapi-with-mic");
    return names.empty() ? "none we know" : joined(names, ", ");
}

// libssh asks for a key's passphrase through this.
int ask_passphrase(const char* question, char* buffer, size_t size, int echo, int, void* userdata)
{
    auto* prompt = static_cast<TerminalPrompt*>(userdata);
    if (!prompt || !prompt->available() || size == 0)
        return -1;
    auto answer = prompt->ask(std::string(question ? question : "Passphrase:") + " ", echo != 0);
    if (!answer)
        return -1;
    bool fits = answer->size() < size;
    if (fits)
        std::memcpy(buffer, answer->c_str(), answer->size() + 1);
    wipe(*answer);
    return fits ? 0 : -1;
}

int keyboard_interactive(ssh_session session, TerminalPrompt& prompt)
{
    int result = ssh_userauth_kbdint(session, nullptr, nullptr);
    while (result == SSH_AUTH_INFO) {
        std::string heading = ssh_userauth_kbdint_getname(session);
        std::string instruction = ssh_userauth_kbdint_getinstruction(session);
        if (!heading.empty())
            prompt.tell(heading);
        if (!instruction.empty())
            prompt.tell(instruction);
        int count = ssh_userauth_kbdint_getnprompts(session);
        for (int i = 0; i < count; ++i) {
            char echo = 0;
            const char* question = ssh_userauth_kbdint_getprompt(session, unsigned(i), &echo);
            auto answer = prompt.ask(question ? question : "", echo != 0);
            if (!answer)
                return SSH_AUTH_DENIED;
            int set = ssh_userauth_kbdint_setanswer(session, unsigned(i), answer->c_str());
            wipe(*answer);
            if (set < 0)
                return SSH_AUTH_ERROR;
        }
        result = ssh_userauth_kbdint(session, nullptr, nullptr);
    }
    return result;
}

int password(ssh_session session, const LoginPlace& place, TerminalPrompt& prompt)
{
    auto answer = prompt.ask(place.user + "@" + place.host + "'s password: ", false);
    if (!answer)
        return SSH_AUTH_DENIED;
    int result = ssh_userauth_password(session, nullptr, answer->c_str());
    wipe(*answer);
    return result;
}

} // namespace

bool authenticate(ssh_session session, const LoginPlace& place, TerminalPrompt& prompt, ssh_callbacks_struct& callbacks,
                  std::string& message)
{
    // The passphrase callback asks on prompt only while this runs.
    callbacks.userdata = &prompt;
    callbacks.auth_function = ask_passphrase;
    ssh_callbacks_init(&callbacks);
    ssh_set_callbacks(session, &callbacks);
    struct Forget {
        ssh_callbacks_struct& callbacks;
        ~Forget() { callbacks.userdata = nullptr; }
    } forget {callbacks};

    int result = ssh_userauth_none(session, nullptr);
    if (result == SSH_AUTH_SUCCESS)
        return true;
    int methods = result == SSH_AUTH_ERROR ? 0 : ssh_userauth_list(session, nullptr);
    std::vector<std::string> tried;
    if (result != SSH_AUTH_ERROR && (methods & SSH_AUTH_METHOD_PUBLICKEY)) {
        std::vector<std::string> sources;
        const char* agent = std::getenv("SSH_AUTH_SOCK");
        if (agent && *agent)
            sources.push_back("the agent");
        auto files = key_files(place.ssh_dir);
        if (!files.empty())
            sources.push_back("the key files " + joined(files, ", ") + " in " + place.ssh_dir);
        result = ssh_userauth_publickey_auto(session, nullptr, nullptr);
        tried.push_back("publickey (" + (sources.empty() ? std::string("no agent, no key files in ") + place.ssh_dir
                                                         : joined(sources, " and ")) + ")");
        if (result == SSH_AUTH_SUCCESS)
            return true;
    }
    bool asks = (methods & (SSH_AUTH_METHOD_INTERACTIVE | SSH_AUTH_METHOD_PASSWORD)) != 0;
    if (result != SSH_AUTH_ERROR && asks && prompt.available()) {
        if (methods & SSH_AUTH_METHOD_INTERACTIVE) {
            result = keyboard_interactive(session, prompt);
            tried.push_back("keyboard-interactive");
        }
        if (result != SSH_AUTH_SUCCESS && result != SSH_AUTH_ERROR && (methods & SSH_AUTH_METHOD_PASSWORD)) {
            result = password(session, place, prompt);
            tried.push_back("password");
        }
        if (result == SSH_AUTH_SUCCESS)
            return true;
    } else if (asks) {
        tried.push_back("no password asked (no terminal to ask on)");
    }
    if (result == SSH_AUTH_ERROR) {
        message = "logging in as " + place.user + " on " + place.host + " failed: " + ssh_get_error(session);
        return false;
    }
    message = "authentication failed for " + place.user + "@" + place.host + "; tried: "
              + (tried.empty() ? std::string("nothing") : joined(tried, "; ")) + "; the server accepts: "
              + offered(methods);
    return false;
}

} // namespace daxi::line
