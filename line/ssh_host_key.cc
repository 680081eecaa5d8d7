// Fingerprints are shown as ssh shows them: the key type and SHA256:BASE64.
#include "ssh_host_key.hh"

#include <libssh/libssh.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace daxi::line {

namespace {

struct KeyFree {
    void operator()(ssh_key key) const { ssh_key_free(key); }
};
using Key = std::unique_ptr<std::remove_pointer_t<ssh_key>, KeyFree>;


// "ssh-ed25519 SHA256:..."
std::string fingerprint(ssh_key key)
{
    if (!key)
        return "(no key)";
    unsigned char* hash = nullptr;
    size_t size = 0;
    std::string text = ssh_key_type_to_char(ssh_key_type(key)) ? ssh_key_type_to_char(ssh_key_type(key)) : "key";
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &size) != 0)
        return text;
    char* printed = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, size);
    ssh_clean_pubkey_hash(&hash);
    if (printed) {
        text += std::string(" ") + printed;
        ssh_string_free_char(printed);
    }
    return text;
}

// How known_hosts and ssh-keygen -R name the host.
std::string known_name(const HostKeyPlace& place)
{
    return place.port == 22 ? place.host : "[" + place.host + "]:" + std::to_string(place.port);
}

// The keys the file holds for name (hashed names are not read back).
std::string known_fingerprints(const std::string& file, const std::string& name)
{
    std::ifstream known(file);
    std::string line, found;
    while (std::getline(known, line)) {
        std::istringstream fields(line);
        std::string names, type, data;
        fields >> names >> type >> data;
        std::istringstream each(names);
        bool listed = false;
        for (std::string one; std::getline(each, one, ',');)
            listed = listed || one == name;
        ssh_key raw = nullptr;
        if (!listed || ssh_pki_import_pubkey_base64(data.c_str(), ssh_key_type_from_name(type.c_str()), &raw) != SSH_OK)
            continue;
        Key key(raw);
        found += (found.empty() ? "" : " and ") + fingerprint(key.get());
    }
    return found.empty() ? "another key" : found;
}

} // namespace

bool check_host_key(ssh_session session, const HostKeyPlace& place, TerminalPrompt& prompt, std::string& message)
{
    ssh_key raw = nullptr;
    if (ssh_get_server_publickey(session, &raw) != SSH_OK) {
        message = "the server showed no host key";
        return false;
    }
    Key shown(raw);
    std::string name = known_name(place);
    switch (ssh_session_is_known_server(session)) {
    case SSH_KNOWN_HOSTS_OK:
        return true;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER: {
        std::string old_key = known_fingerprints(place.known_hosts, name);
        message = "the host key of " + name + " has CHANGED: " + place.known_hosts + " holds " + old_key
                  + ", the host now shows " + fingerprint(shown.get())
                  + "; someone may be listening in. Refused. If the change is expected, remove the old key "
                    "(ssh-keygen -R '" + name + "') and connect again";
        return false;
    }
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND:
        break;
    case SSH_KNOWN_HOSTS_ERROR:
    default:
        message = "cannot check the host key against " + place.known_hosts + ": " + ssh_get_error(session);
        return false;
    }
    std::string unknown = "the host " + name + " is not known (not in " + place.known_hosts + "): its key is "
                          + fingerprint(shown.get());
    if (!prompt.available()) {
        message = unknown + ". To accept it, check that fingerprint with the host's owner, then connect once "
                            "from a terminal (dsz port " + place.word + " t) and answer yes";
        return false;
    }
    prompt.tell(unknown + ".");
    if (!prompt.ask_yes("Is that the host's own key? Add it to " + place.known_hosts + " and connect (yes/no)? ")) {
        message = "the host key of " + name + " was not accepted; nothing was added to " + place.known_hosts;
        return false;
    }
    if (ssh_session_update_known_hosts(session) != SSH_OK) {
        message = "cannot add the host key to " + place.known_hosts + ": " + ssh_get_error(session);
        return false;
    }
    return true;
}

} // namespace daxi::line
