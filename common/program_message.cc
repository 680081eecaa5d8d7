#include "program_message.hh"

#include <unistd.h>

#include "display_text.hh"
#include "fd_io.hh"
#include "text_fit.hh"
#include "utf8_locale.hh"
#include "window_size.hh"

namespace daxi {

std::string program_message(int fd, std::string_view program, std::string_view message)
{
    const bool utf8 = locale_is_utf8();
    const std::string text = std::string(program) + ": " + displayable(message, utf8);
    if (!::isatty(fd))
        return text + "\n";
    // The last column stays free: a terminal that wraps there would start
    // the next row itself.
    return cleared_rows(text, window_size(fd).value_or(WindowSize{}).columns - 1, utf8);
}

void print_program_message(std::string_view program, std::string_view message, int fd)
{
    write_all(fd, program_message(fd, program, message));
}

} // namespace daxi
