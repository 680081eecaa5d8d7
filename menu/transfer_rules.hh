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

// Why the command line of kind cannot be run with these settings and name
// (nullopt: it can). Checks the settings the kind uses, then the length.
std::optional<std::string> reason_not_to_run(const TransferKind& kind, const Settings& settings,
                                             std::string_view file_name);

// Why a typed name is not usable for kind (nullopt: it is).
std::optional<std::string> reason_name_unusable(const TransferKind& kind, const Settings& settings,
                                                std::string_view file_name);

} // namespace daxi
