#include "transfer_action.hh"

#include "menu_texts.hh"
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
    case Source::word: break;
    }
    return "";
}

bool from_settings(Source source)
{
    return source != Source::word && source != Source::file_name;
}

std::string too_long_reason(std::size_t length)
{
    return "its command line would be " + std::to_string(length)
        + " characters long, and at most " + std::to_string(command_line_limit) + " can be run.";
}

} // namespace

std::optional<std::string> reason_not_to_run(const TransferKind& kind, const Settings& settings,
                                             std::string_view file_name)
{
    for (std::size_t i = 0; i < kind.argument_count; ++i) {
        const Argument& argument = kind.arguments[i];
        if (!from_settings(argument.source))
            continue;
        if (auto c = first_unsafe_character(argument_text(argument, settings, file_name))) {
            return "the " + std::string(setting_name(argument.source)) + " setting holds "
                + describe_character(*c) + ", which a command interpreter acts on.";
        }
    }
    const std::string line = build_command_line(kind, settings, file_name);
    if (line.size() > command_line_limit)
        return too_long_reason(line.size());
    return std::nullopt;
}

std::optional<std::string> reason_name_unusable(const TransferKind& kind, const Settings& settings,
                                                std::string_view file_name)
{
    if (file_name.size() > file_name_limit)
        return "longer than " + std::to_string(file_name_limit) + " characters";
    if (auto c = first_unsafe_character(file_name))
        return "holds " + describe_character(*c);
    const std::string line = build_command_line(kind, settings, file_name);
    if (line.size() > command_line_limit)
        return too_long_reason(line.size());
    return std::nullopt;
}

TransferAction::TransferAction(Console& console)
    : m_console(console)
{
}

void TransferAction::run(int kind, const Settings& settings)
{
    const TransferKind& chosen = transfer_kind(kind);
    if (chosen.direction == Direction::send)
        upload(chosen, settings);
    else
        download(chosen, settings);
}

void TransferAction::upload(const TransferKind& kind, const Settings& settings)
{
    m_console.clear_screen();
    // Settings no name could make usable are told before asking for one.
    if (auto reason = reason_not_to_run(kind, settings, "")) {
        tell_not_run(*reason);
        return;
    }
    m_console.write_text(menu_text::filename_prompt);
    read_file_name(kind, settings);
    run_line(kind, settings);
}

void TransferAction::download(const TransferKind& kind, const Settings& settings)
{
    run_line(kind, settings);
}

void TransferAction::read_file_name(const TransferKind& kind, const Settings& settings)
{
    for (;;) {
        std::string typed = m_file_name;
        switch (m_console.read_line(typed, file_name_limit)) {
        case LineResult::ended:
            return;   // the previous name stands; an ended input is never asked again
        case LineResult::line:
            if (!reason_name_unusable(kind, settings, typed)) {
                m_file_name = typed;
                return;
            }
            break;
        case LineResult::too_long:
            break;
        }
        m_console.write_text(menu_text::invalid_parameter);
        m_console.write_text(menu_text::filename_reprompt);
    }
}

void TransferAction::run_line(const TransferKind& kind, const Settings& settings)
{
    // The name kept from an earlier upload may no longer fit the settings.
    if (auto reason = reason_not_to_run(kind, settings, m_file_name)) {
        tell_not_run(*reason);
        return;
    }
    m_console.run_command(build_command_line(kind, settings, m_file_name));
}

void TransferAction::tell_not_run(const std::string& reason)
{
    m_console.clear_screen();
    m_console.write_text(menu_text::transfer_not_run);
    m_console.write_text(reason);
    m_console.write_text(menu_text::change_with_setup);
    m_console.write_text(menu_text::press_a_key);
    // The whole key is taken, so no scan code is left to act as a menu key.
    if (auto code = m_console.read_key(); code && *code == 0)
        m_console.read_key();
}

} // namespace daxi
