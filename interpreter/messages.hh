// Everything the interpreter tells the user, in its own words. Messages go to
// standard error, so they reach the screen even when output is redirected.
#pragma once

#include <string_view>

namespace daxi::interpreter {

enum class Message {
    bad_command,
    file_not_found,
    duplicate_file,
    required_parameter_missing,
    too_many_parameters,
    invalid_parameter,
    invalid_directory,
    access_denied,
    cannot_execute,
    rename_failed,
    invalid_switch,
    batch_nested_too_deeply,
    batch_unreadable,
    line_too_long,
    nul_in_line,
};

// Writes the message, then " - detail" when there is one, then a line end.
void say(Message message, std::string_view detail = {});

// "\r\n" on a terminal whose output may not be translating line ends,
// "\n" into a file or pipe.
std::string_view line_end(int fd);

} // namespace daxi::interpreter
