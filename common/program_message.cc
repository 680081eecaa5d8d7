#include "program_message.hh"

#include <unistd.h>

#include "display_text.hh"
#include "fd_io.hh"

namespace daxi {

std::string program_message(std::string_view program, std::string_view message)
{
    return displayable_here(std::string(program) + ": " + std::string(message));
}

void tell(std::string_view program, std::string_view message, std::string_view line_end)
{
    write_all(STDERR_FILENO, program_message(program, message) + std::string(line_end));
}

} // namespace daxi
