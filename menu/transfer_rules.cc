#include "transfer_rules.hh"

#include "console.hh"
#include "unsafe_characters.hh"

namespace daxi {

namespace {

std::string_view setting_name(Source source)
{
    switch (source) {
    case Source::xfer_program: return "transfer program";
    case Source::com_port: return "com port";
    case Source::speed: return "modem speed";
    case Source::ul_path: return "upload directory";
    case Source::dl_path: return "download directory";
    case Source::file_name: return "file name";
    case Source::fixed: break;
    }
    return "";
}

std::string too_long_reason(std::size_t length)
{
    return "its command line would be " + std::to_string(length)
        + " characters long, and at most " + std::to_string(command_line_limit) + " can be run.";
}

} // namespace

std::optional<std::string> reason_not_to_run(const CommandLine& line)
{
    for (const CommandLine::Piece& piece : line.settings) {
        if (auto c = first_unsafe_character(line.text_of(piece))) {
            return "the " + std::string(setting_name(piece.source)) + " setting holds "
                + describe_character(*c) + ", which a command interpreter acts on.";
        }
    }
    if (line.text.size() > command_line_limit)
        return too_long_reason(line.text.size());
    return std::nullopt;
}

std::optional<std::string> reason_name_unusable(std::string_view file_name, const CommandLine& line)
{
    if (file_name.size() > file_name_limit)
        return "longer than " + std::to_string(file_name_limit) + " characters";
    if (auto c = first_unsafe_character(file_name))
        return "holds " + describe_character(*c);
    // The transfer program would take each part for a name of its own, and
    // every part but the first from outside the upload folder.
    if (file_name.find(' ') != std::string_view::npos)
        return "holds a blank";
    if (line.text.size() > command_line_limit)
        return too_long_reason(line.text.size());
    return std::nullopt;
}

} // namespace daxi
