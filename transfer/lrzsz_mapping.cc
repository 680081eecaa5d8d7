// The mapping table.
#include "lrzsz_mapping.hh"

#include <array>

namespace daxi::transfer {

namespace {

// A condition on the request and the text given when it holds. applies is a plain function
// pointer, so the lambdas in the table must capture nothing.
struct Note {
    bool (*applies)(const Request&);
    std::string_view text;
};

constexpr std::array notes{
    Note{[](const Request& r) { return r.command == Command::sb && r.streaming; },
         "-g: lrzsz sends YMODEM-g by itself when the receiver asks for it, else YMODEM"},
    Note{[](const Request& r) { return r.command == Command::rb && r.streaming; },
         "-g: lrzsz cannot receive YMODEM-g; receiving YMODEM, to which the sender falls back"},
    Note{[](const Request& r) { return r.speedup_m; },
         "m: lrzsz has no ZMODEM-90 speed-up; left out"},
    Note{[](const Request& r) { return r.handshake == Handshake::rts_cts_and_xon; },
         "handshake both: RTS/CTS only; XON/XOFF would stop on the ^S and ^Q bytes in binary data"},
};

} // namespace

// Builds the command for this side: program, flags, "--", then names. "sz -rr a.txt" becomes sz -r
// -- a.txt, with -q right after sz when quiet. Only the receiving commands set plan.folder, to the
// folder the files go into.
LrzszPlan local_plan(const Request& request, const std::string& folder, const std::string& xmodem_name, bool quiet)
{
    LrzszPlan plan;
    plan.argv.emplace_back(command_word(request.command));
    if (quiet)
        plan.argv.emplace_back("-q");
    // lrzsz's own -rr re-sends from byte 0, and its -m eats the next word:
    // every recovery option becomes -r.
    if (request.resume && (request.command == Command::sz || request.command == Command::rz))
        plan.argv.emplace_back("-r");
    if (request.one_k)
        plan.argv.emplace_back("-k");
    // After "--" a name that starts with '-' is a file to lrzsz, not an option.
    switch (request.command) {
    case Command::sx:
    case Command::sb:
    case Command::sz:
        plan.argv.emplace_back("--");
        // lrzsz reads "-" as its standard input, even after "--".
        for (const auto& path : request.paths)
            plan.argv.push_back(path == "-" ? "./-" : path);
        break;
    case Command::rx:
        plan.argv.emplace_back("--");
        // XMODEM sends no file name, so rx must be told one.
        plan.argv.push_back(xmodem_name);
        plan.folder = folder;
        break;
    case Command::rb:
    case Command::rz:
        plan.folder = folder;
        break;
    case Command::t:
        break;
    }
    return plan;
}

// Builds the opposite end: a local send is met by a receiver in inbox, a local receive by a sender
// in outbox. -q goes in right after the program name, so a local sb gives rb -q.
LrzszPlan remote_plan(const Request& request, const std::string& inbox, const std::string& inbox_name,
                      const std::string& outbox, const std::vector<std::string>& outbox_files)
{
    LrzszPlan plan;
    switch (request.command) {
    case Command::sx:
        plan = {{"rx", inbox_name}, inbox};
        break;
    case Command::sb:
        plan = {{"rb"}, inbox};
        break;
    case Command::sz:
        plan = {{"rz"}, inbox};
        break;
    case Command::rx:
        // One XMODEM transfer carries one file, so only the first of outbox_files is sent. The
        // "./" keeps a name that starts with '-' from being read as an option.
        plan = {{"sx"}, outbox};
        if (!outbox_files.empty())
            plan.argv.push_back("./" + outbox_files.front());
        break;
    case Command::rb:
    case Command::rz:
        plan = {{request.command == Command::rb ? "sb" : "sz"}, outbox};
        for (const auto& file : outbox_files)
            plan.argv.push_back("./" + file);
        break;
    case Command::t:
        break;
    }
    // Nobody sees the remote's progress, and its lines cost time.
    plan.argv.insert(plan.argv.begin() + 1, "-q");
    return plan;
}

// Several notes can apply, in table order: rb -g with handshake both gives two lines, the one on
// YMODEM-g first.
std::vector<std::string> mapping_notes(const Request& request)
{
    std::vector<std::string> lines;
    for (const auto& note : notes)
        if (note.applies(request))
            lines.emplace_back(note.text);
    return lines;
}

} // namespace daxi::transfer
