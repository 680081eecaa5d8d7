#include "transfer_kinds.hh"

#include "transfer_keys.hh"

namespace daxi {

namespace {

namespace part {
inline constexpr LinePart program{Source::xfer_program};
inline constexpr LinePart port{Source::com_port};
inline constexpr LinePart speed{Source::speed};
inline constexpr LinePart dl_path{Source::dl_path};
inline constexpr LinePart ul_path{Source::ul_path};
inline constexpr LinePart file_name{Source::file_name, true};
} // namespace part

using namespace part;

constexpr std::array<TransferKind, 9> kinds{{
    {transfer_keys[0].code, Direction::send, "XMODEM",
     {program, "port", port, "speed", speed, "sx", ul_path, file_name}},
    {transfer_keys[1].code, Direction::send, "YMODEM",
     {program, "port", port, "speed", speed, "sb", ul_path, file_name}},
    {transfer_keys[2].code, Direction::send, "YMODEM-g",
     {program, "port", port, "sb", "-g", ul_path, file_name}},
    {transfer_keys[3].code, Direction::send, "ZMODEM",
     {program, "port", port, "sz", "-rr", ul_path, file_name}},
    {transfer_keys[4].code, Direction::receive, "XMODEM",
     {program, "port", port, "speed", speed, "rx", dl_path}},
    {transfer_keys[5].code, Direction::receive, "YMODEM",
     {program, "port", port, "speed", speed, "rb", dl_path}},
    {transfer_keys[6].code, Direction::receive, "YMODEM-g",
     {program, "port", port, "speed", speed, "rb", "-g", dl_path}},
    {transfer_keys[7].code, Direction::receive, "ZMODEM",
     {program, "port", port, "speed", speed, "rz", dl_path}},
    {transfer_keys[8].code, Direction::receive, "ZMODEM with -rrm",
     {program, "port", port, "speed", speed, "rz", "-rrm", dl_path}},
}};

} // namespace

std::span<const TransferKind> transfer_kinds()
{
    return kinds;
}

const TransferKind& transfer_kind(int kind)
{
    return kinds.at(static_cast<std::size_t>(kind - 1));
}

namespace {

std::string_view part_text(const LinePart& part, const Settings& settings, std::string_view file_name)
{
    switch (part.source) {
    case Source::xfer_program: return settings.xfer_program;
    case Source::com_port: return settings.com_port;
    case Source::speed: return settings.speed;
    case Source::ul_path: return settings.ul_path;
    case Source::dl_path: return settings.dl_path;
    case Source::file_name: return file_name;
    case Source::fixed: return part.fixed_text;
    }
    return {};
}

bool from_settings(Source source)
{
    return source != Source::fixed && source != Source::file_name;
}

} // namespace

CommandLine build_command_line(const TransferKind& kind, const Settings& settings, std::string_view file_name)
{
    CommandLine line;
    bool first = true;
    for (const LinePart& part : kind.parts) {
        // An empty value still has its blanks around it.
        if (!first && !part.glued)
            line.text += ' ';
        const std::string_view text = part_text(part, settings, file_name);
        if (from_settings(part.source))
            line.settings.push_back({part.source, line.text.size(), text.size()});
        line.text += text;
        first = false;
    }
    return line;
}

} // namespace daxi
