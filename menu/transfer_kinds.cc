#include "transfer_kinds.hh"

namespace daxi {

const TransferKind& transfer_kind(int kind)
{
    return transfer_kinds.at(static_cast<std::size_t>(kind - 1));
}

std::string_view argument_text(const Argument& argument, const Settings& settings,
                               std::string_view file_name)
{
    switch (argument.source) {
    case Source::xfer_program: return settings.xfer_program;
    case Source::com_port: return settings.com_port;
    case Source::speed: return settings.speed;
    case Source::ul_path: return settings.ul_path;
    case Source::dl_path: return settings.dl_path;
    case Source::file_name: return file_name;
    case Source::word: return argument.word;
    }
    return {};
}

std::string build_command_line(const TransferKind& kind, const Settings& settings,
                               std::string_view file_name)
{
    std::string line;
    std::size_t next = 0;
    const std::string_view format = kind.format;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's'
            && next < kind.argument_count) {
            line += argument_text(kind.arguments[next++], settings, file_name);
            ++i;
        } else {
            line += format[i];
        }
    }
    return line;
}

} // namespace daxi
