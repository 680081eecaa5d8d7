/*
 * Gives the hint only when the settings were not found and neither daxim name exists here.
 */
#include "workdir_hint.hh"

#include <filesystem>

namespace daxi {

std::optional<std::string_view> work_directory_hint(bool settings_found)
{
    if (settings_found)
        return std::nullopt;
    std::error_code error;
    for (const char* name : {"daxim.com", "daxim.kvd"})
        if (std::filesystem::exists(std::filesystem::symlink_status(name, error)))
            return std::nullopt;
    return workdir_hint;
}

} // namespace daxi
