#include "messages.hh"

#include "display_text.hh"
#include "fd_io.hh"

#include <string>

#include <unistd.h>

namespace daxi::interpreter {

namespace {

struct MessageText {
    Message message;
    std::string_view text;
};

constexpr MessageText message_texts[] = {
    {Message::bad_command, "Bad command or file name"},
    {Message::file_not_found, "File not found"},
    {Message::duplicate_file, "Duplicate file name or file not found"},
    {Message::required_parameter_missing, "Required parameter missing"},
    {Message::too_many_parameters, "Too many parameters"},
    {Message::invalid_parameter, "Invalid parameter"},
    {Message::invalid_directory, "Invalid directory"},
    {Message::access_denied, "Access denied"},
    {Message::cannot_execute, "Cannot execute"},
    {Message::rename_failed, "Rename failed"},
    {Message::invalid_switch, "Invalid switch"},
    {Message::batch_nested_too_deeply, "Batch files nested too deeply"},
    {Message::batch_unreadable, "Batch file cannot be read"},
    {Message::line_too_long, "Line too long"},
    {Message::nul_in_line, "Line holds a NUL character"},
};

std::string_view text_of(Message message)
{
    for (const MessageText& row : message_texts)
        if (row.message == message)
            return row.text;
    return "Error";
}

} // namespace

std::string_view line_end(int fd)
{
    return ::isatty(fd) ? "\r\n" : "\n";
}

void say(Message message, std::string_view detail)
{
    std::string text(text_of(message));
    // The detail is a word of a line, which may come from a file.
    if (!detail.empty()) {
        text += " - ";
        text += displayable_here(detail);
    }
    text += line_end(2);
    write_all(2, text);
}

} // namespace daxi::interpreter
