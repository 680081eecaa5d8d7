// Names for received files whose own name cannot be used: taken, or one
// that the programs would read or run in their work folder.
#pragma once

#include <string>

namespace daxi::transfer {

// name for n == 1, else name-n, the number before a file's extension
// (big-2.bin) and at the end of a folder's name. The result always fits
// the file system's limit on a name: the part before the number is
// shortened first, never cutting a UTF-8 character in two.
std::string numbered_name(const std::string& name, int n, bool is_folder);

// A name the programs read or run in their work folder (daxi.dat, *.kvd,
// *.com, *.exe, *.bat, in any letter case).
bool is_work_folder_name(const std::string& name);

// The same name made harmless there: the number goes after the whole name
// (help.com-2), so that the extension no longer counts. n starts at 2.
std::string defused_name(const std::string& name, int n);

} // namespace daxi::transfer
