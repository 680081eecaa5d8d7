// Replacing a file as a whole: the new content goes to a temporary file in
// the same directory, is synced, and is renamed over the old one, so a
// failed or interrupted replacement leaves the earlier file as it was.
#pragma once

#include <string>
#include <string_view>

namespace daxi {

struct FileReplace {
    bool replaced = false;
    std::string error;      // what failed, in words, when not replaced
};

// Replaces path with content. A path without write permission (no write bit
// at all, or not writable by this user) is refused, also for root. A link
// is followed, so the file it points at is replaced and the link stays.
// The new file keeps the earlier file's permissions. Error texts name the
// file by its last component only.
FileReplace replace_file(const std::string& path, std::string_view content);

} // namespace daxi
