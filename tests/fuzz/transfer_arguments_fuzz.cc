// Any words as the transfer program's command line (NUL separates words, as
// it cannot occur in one). A parse gives a request that keeps the syntax's
// rules, reads back the same from its own canonical words, and hands every
// name to the loopback's far side as a file name, never as an option; or a
// message.
#include "command_line.hh"
#include "fuzz_check.hh"
#include "loopback_far_side.hh"
#include "port_name.hh"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

using namespace daxi::transfer;
using namespace daxi::line;

namespace {

std::vector<std::string> split_at_nul(std::string_view bytes)
{
    std::vector<std::string> words;
    if (bytes.empty())
        return words;
    for (;;) {
        std::size_t nul = bytes.find('\0');
        words.emplace_back(bytes.substr(0, nul));
        if (nul == std::string_view::npos)
            return words;
        bytes.remove_prefix(nul + 1);
    }
}

std::string_view handshake_word(Handshake handshake)
{
    switch (handshake) {
    case Handshake::off: return "off";
    case Handshake::rts_cts: return "on";
    case Handshake::rts_cts_and_xon: return "both";
    }
    return "off";
}

// The words that ask for exactly this request.
std::vector<std::string> canonical_words(const Request& r)
{
    std::vector<std::string> words{"port", r.port};
    if (r.speed)
        words.insert(words.end(), {"speed", std::to_string(*r.speed)});
    words.insert(words.end(), {"handshake", std::string(handshake_word(r.handshake))});
    if (r.ignore_carrier)
        words.emplace_back("d");
    if (r.restrict)
        words.emplace_back("restrict");
    words.emplace_back(command_word(r.command));
    if (r.one_k)
        words.emplace_back("-k");
    if (r.streaming)
        words.emplace_back("-g");
    if (r.speedup_m)
        words.emplace_back("-rrm");
    else if (r.verify)
        words.emplace_back("-rr");
    else if (r.resume)
        words.emplace_back("-r");
    if (r.talk_once)
        words.emplace_back("-T");
    if (r.echo_newline)
        words.emplace_back("-H");
    else if (r.local_echo)
        words.emplace_back("-h");
    if (r.drop_dtr)
        words.emplace_back("o");
    words.insert(words.end(), r.paths.begin(), r.paths.end());
    return words;
}

bool same_request(const Request& a, const Request& b)
{
    return a.port == b.port && a.speed == b.speed && a.handshake == b.handshake
        && a.ignore_carrier == b.ignore_carrier && a.command == b.command && a.streaming == b.streaming
        && a.resume == b.resume && a.verify == b.verify && a.speedup_m == b.speedup_m && a.one_k == b.one_k
        && a.restrict == b.restrict && a.paths == b.paths && a.talk_once == b.talk_once
        && a.local_echo == b.local_echo && a.echo_newline == b.echo_newline && a.drop_dtr == b.drop_dtr;
}

// The loopback's far side gets each name after "--" or as "./NAME": never
// as one of its options.
void check_far_names(const FarCommand& far)
{
    bool options_ended = false;
    for (std::size_t i = 1; i < far.argv.size(); ++i) {
        const std::string& word = far.argv[i];
        if (word == "--") {
            options_ended = true;
            continue;
        }
        bool ours = word == "-q" || word == "-r" || word == "-k";
        FUZZ_CHECK(options_ended || ours || word.rfind("./", 0) == 0, "a name is never the far side's option");
    }
}

void check_request(const Request& r, const std::vector<std::string>& words)
{
    const std::size_t paths = r.paths.size();
    switch (r.command) {
    // A send may name no file: its names can come from the environment.
    case Command::sx: FUZZ_CHECK(paths <= 1, "sx sends one file"); break;
    case Command::sb:
    case Command::sz: break;
    case Command::rx: FUZZ_CHECK(paths == 1, "rx has one target"); break;
    case Command::rb:
    case Command::rz: FUZZ_CHECK(paths <= 1, "a receive has one folder at most"); break;
    case Command::t: FUZZ_CHECK(paths == 0, "t takes no paths"); break;
    }
    FUZZ_CHECK(!r.streaming || r.command == Command::sb || r.command == Command::rb, "-g only with sb, rb");
    FUZZ_CHECK(!r.resume || r.command == Command::sz || r.command == Command::rz, "-r only with sz, rz");
    FUZZ_CHECK(!r.one_k || r.command == Command::sx || r.command == Command::sb, "-k only with sx, sb");
    FUZZ_CHECK(!r.verify || r.resume, "-rr resumes");
    FUZZ_CHECK(!r.speedup_m || r.verify, "-rrm verifies");
    FUZZ_CHECK(!r.speed || *r.speed > 0, "a speed is not zero");
    FUZZ_CHECK(paths <= words.size(), "paths come from the words");
    for (std::size_t i = 0; i < paths; ++i)
        FUZZ_CHECK(r.paths[paths - 1 - i] == words[words.size() - 1 - i], "the paths are the last words");

    std::vector<std::string> again_words = canonical_words(r);
    auto again = parse_command_line(again_words, "default");
    const Request* reparsed = std::get_if<Request>(&again);
    FUZZ_CHECK(reparsed != nullptr, "a request's own words parse");
    FUZZ_CHECK(same_request(*reparsed, r), "a request's own words ask for the same");
    FUZZ_CHECK(r.command == Command::t || !(r.talk_once || r.local_echo || r.drop_dtr), "talk's words only with t");
    FUZZ_CHECK(!r.echo_newline || r.local_echo, "-H echoes");
    // Talking starts no lrzsz of its own: its receives are transfers of their own.
    if (r.command == Command::t)
        return;

    const std::string inbox_name = r.paths.empty() ? "x" : r.paths.front();
    check_far_names(loopback_far_command(r, "inbox", inbox_name, "outbox", r.paths));

    auto no_environment = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    auto port = resolve_port(r.port, no_environment);
    if (const PortTarget* target = std::get_if<PortTarget>(&port)) {
        int kinds = int(target->loopback) + int(!target->device.empty()) + int(target->network.has_value());
        FUZZ_CHECK(kinds == 1, "a port is the loopback, a device or a network line");
        FUZZ_CHECK(target->device.empty() || target->device[0] == '/', "a device is an absolute path");
        // An ssh: word may leave its port to the SSH configuration (0).
        if (target->network)
            FUZZ_CHECK(!target->network->host.empty() && target->network->port <= 65535
                           && (target->network->port >= 1 || target->network->kind == NetworkKind::ssh),
                       "a network line has a host and a port");
        FUZZ_CHECK(!target->label.empty(), "a port has a label");
    } else {
        FUZZ_CHECK(!std::get<PortError>(port).message.empty(), "a refused port says why");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> words = split_at_nul(std::string_view(reinterpret_cast<const char*>(data), size));
    auto parsed = parse_command_line(words, "1");
    if (const ParseError* error = std::get_if<ParseError>(&parsed)) {
        FUZZ_CHECK(!error->message.empty(), "a refused line says why");
        return 0;
    }
    check_request(std::get<Request>(parsed), words);
    return 0;
}
