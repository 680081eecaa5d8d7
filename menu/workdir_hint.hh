// Started outside a work directory, the menu shows only the interpreter's
// "File not found" messages and its own "status file not found". That is
// how it is meant to work; on the way out it then says how to make one.
#pragma once

#include <optional>
#include <string_view>

namespace daxi {

inline constexpr std::string_view workdir_hint =
    "daxi: no daxi.dat and no daxim here. Make a work directory with "
    "\"daxi-workdir DIR\" and start daxi in DIR (\"daxi-workdir --start DIR\" does both).\r\n";

// The hint when the menu never found the settings and no daxim lies in
// the current directory.
std::optional<std::string_view> work_directory_hint(bool settings_found);

} // namespace daxi
