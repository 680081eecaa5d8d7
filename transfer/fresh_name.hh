// Received names that the programs would read or run in their work folder.
// (A name that is taken gets numbered_name, in transfer_files.hh.)
#pragma once

#include <string>

namespace daxi::transfer {

// A name the programs read or run in their work folder (daxi.dat, *.kvd,
// *.com, *.exe, *.bat, in any letter case).
bool is_work_folder_name(const std::string& name);

// The same name made harmless there: the number goes after the whole name
// (help.com-2), so that the extension no longer counts. n starts at 2.
std::string defused_name(const std::string& name, int n);

} // namespace daxi::transfer
