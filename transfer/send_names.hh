// Which files an upload sends: the names as typed, each a file, a folder
// (its regular files, not those of folders inside nor its symbolic links;
// never files of /proc or /sys from a folder or a pattern), a pattern (*, ?, [...],
// sorted) or @/LIST (a file of such names, apart by blanks, tabs or line
// ends); with no name, those of $DSZFILES. $MAXBYTES caps the bytes a run
// sends. Patterns are expanded here, never by a shell: no braces, no ~.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command_line.hh"
#include "port_name.hh"

namespace daxi::transfer {

struct SendList {
    std::vector<std::string> paths;
    std::vector<std::string> notes;  // one line for each file left out, and why
};

// nullopt, with problem set, when nothing can be sent or a name is wrong.
std::optional<SendList> expand_send_names(const Request& request, const line::EnvironmentLookup& env,
                                          std::string& problem);

// $MAXBYTES: nullopt when unset or empty; problem set when it is no number.
std::optional<std::uintmax_t> byte_limit(const line::EnvironmentLookup& env, std::string& problem);

// Keeps, in order, each file that still fits the limit with those kept
// before it; each one left out gets a note. False, with problem set, when
// none fits.
bool keep_within(SendList& list, std::uintmax_t limit, std::string& problem);

} // namespace daxi::transfer
