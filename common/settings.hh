// The settings record and its file daxi.dat: five values written as
// "v1 CR LF CR v2 CR LF CR v3 CR LF CR v4 CR LF CR v5", read back as
// white-space separated words.
#pragma once

#include <cstddef>
#include <string>

namespace daxi {

inline constexpr const char* settings_file_name = "daxi.dat";

// The most characters a value holds, in both programs.
inline constexpr std::size_t setting_limit = 99;

struct Settings {
    std::string dl_path;
    std::string ul_path;
    std::string speed;
    std::string com_port;
    std::string xfer_program;
};

struct SettingsRead {
    bool opened = false;        // false: the file could not be opened; nothing read
    int values_taken = 0;       // how many fields the file reached, 0 to 5
    bool too_long = false;      // reading stopped at a word longer than setting_limit
};

// Reads path into settings; fields the file does not reach keep their values.
SettingsRead read_settings(const std::string& path, Settings& settings);

// The exact bytes of the file for these values.
std::string format_settings(const Settings& settings);

struct SettingsSave {
    bool saved = false;
    std::string error;          // what failed, in words, when not saved
};

// Replaces path atomically; on failure the earlier file is untouched.
SettingsSave save_settings(const std::string& path, const Settings& settings);

} // namespace daxi
