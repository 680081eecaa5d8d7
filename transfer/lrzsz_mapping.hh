// How each command and option of our syntax becomes an lrzsz command line,
// and, on the loopback, what the remote side runs. Where lrzsz lacks a
// feature the closest thing is done and a one-line note says so.
#pragma once

#include <string>
#include <vector>

#include "command_line.hh"

namespace daxi::transfer {

struct LrzszPlan {
    std::vector<std::string> argv;
    std::string folder;  // where it runs; receivers write there
    int folder_fd = -1;  // when set, that folder, by descriptor
};

// Our side. Uploads send request.paths as given; downloads run in folder,
// rx writing xmodem_name. Quiet leaves out lrzsz's progress lines, for when
// nothing needs them (no display, or ZMODEM, whose progress is read off the
// line): they cost it a write per block.
LrzszPlan local_plan(const Request& request, const std::string& folder, const std::string& xmodem_name,
                     bool quiet = false);

// The loopback's other side: receives into inbox (rx as inbox_name), or
// sends the files of outbox (names relative to it).
LrzszPlan remote_plan(const Request& request, const std::string& inbox, const std::string& inbox_name,
                      const std::string& outbox, const std::vector<std::string>& outbox_files);

// One line per feature that lrzsz does differently.
std::vector<std::string> mapping_notes(const Request& request);

} // namespace daxi::transfer
