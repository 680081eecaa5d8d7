// What may reach a transfer's command line: settings and typed names that no
// command interpreter acts on, and lines short enough to be run.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "settings.hh"
#include "transfer_kinds.hh"

namespace daxi {

// The most characters a typed file name holds: as many as a setting.
inline constexpr std::size_t file_name_limit = setting_limit;

// Why a command line cannot be run (nullopt: it can). Checks the settings
// in it, then its length.
std::optional<std::string> reason_not_to_run(const CommandLine& line);

// Why a typed name is not usable (nullopt: it is); line is the command line
// built with it.
std::optional<std::string> reason_name_unusable(std::string_view file_name, const CommandLine& line);

} // namespace daxi
