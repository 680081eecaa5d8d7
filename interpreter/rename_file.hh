// Renaming a file in place without ever replacing another one. The check and
// the rename are one step (renameat2 RENAME_NOREPLACE, or link then unlink),
// so a file that appears meanwhile is never overwritten.
#pragma once

#include <string>

namespace daxi::interpreter {

enum class RenameResult { renamed, source_missing, target_exists, failed };

struct RenameOutcome {
    RenameResult result = RenameResult::failed;
    int error = 0;  // errno of a failure
};

RenameOutcome rename_no_replace(const std::string& from, const std::string& to);

} // namespace daxi::interpreter
