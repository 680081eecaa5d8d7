// What the loopback's far side runs for each of our words.
#include "loopback_far_side.hh"

namespace daxi::transfer {

FarCommand loopback_far_command(const Request& request, const std::string& inbox, const std::string& inbox_name,
                                const std::string& outbox, const std::vector<std::string>& outbox_files)
{
    FarCommand far;
    switch (request.command) {
    case Command::sx:
        far = {{"rx", "--", inbox_name}, inbox};
        break;
    case Command::sb:
        far = {{"rb"}, inbox};
        break;
    case Command::sz:
        far = {{"rz"}, inbox};
        // Our -r asks it to resume: it must be willing to.
        if (request.resume)
            far.argv.push_back("-r");
        break;
    case Command::rx:
        far = {{"sx", "--"}, outbox};
        if (!outbox_files.empty())
            far.argv.push_back("./" + outbox_files.front());
        break;
    case Command::rb:
    case Command::rz:
        far = {{request.command == Command::rb ? "sb" : "sz"}, outbox};
        if (request.one_k)
            far.argv.push_back("-k");
        far.argv.emplace_back("--");
        for (const auto& file : outbox_files)
            far.argv.push_back("./" + file);
        break;
    case Command::t:
        break;
    }
    // Nobody sees its progress, and its lines cost time.
    far.argv.insert(far.argv.begin() + 1, "-q");
    return far;
}

} // namespace daxi::transfer
