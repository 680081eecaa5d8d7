#include "transfer_action.hh"

#include <cstdlib>

#include "display_text.hh"
#include "menu_texts.hh"
#include "started_environment.hh"
#include "transfer_rules.hh"

namespace daxi {

TransferAction::TransferAction(Console& console, bool utf8)
    : m_console(console), m_utf8(utf8)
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
    if (auto reason = reason_not_to_run(build_command_line(kind, settings, ""))) {
        tell_not_run(*reason);
        return;
    }
    m_console.write_text(menu_text::filename_prompt);
    const CommandLine line = read_file_name(kind, settings);
    // Nobody is there to have asked for it: no earlier name is sent.
    if (m_console.input_cut())
        return;
    run_line(line, settings);
}

void TransferAction::download(const TransferKind& kind, const Settings& settings)
{
    run_line(build_command_line(kind, settings, ""), settings);
}

CommandLine TransferAction::read_file_name(const TransferKind& kind, const Settings& settings)
{
    for (;;) {
        std::string typed = m_file_name;
        switch (m_console.read_line(typed, file_name_limit)) {
        case LineResult::ended:
        case LineResult::failed:
            // The previous name stands, and the prompt shows which it is; an
            // ended input is never asked again. A name may hold C1 bytes.
            m_console.write_text(displayable(m_file_name, m_utf8));
            return build_command_line(kind, settings, m_file_name);
        case LineResult::line: {
            CommandLine line = build_command_line(kind, settings, typed);
            if (!reason_name_unusable(typed, line)) {
                m_file_name = typed;
                return line;
            }
            break;
        }
        case LineResult::too_long:
            break;
        }
        m_console.write_text(menu_text::invalid_parameter);
        m_console.write_text(menu_text::filename_reprompt);
    }
}

void TransferAction::run_line(const CommandLine& line, const Settings& settings)
{
    // Asked to stop already: the transfer would only be ended again.
    if (m_console.input_cut())
        return;
    // The name kept from an earlier upload may no longer fit the settings.
    if (auto reason = reason_not_to_run(line)) {
        tell_not_run(*reason);
        return;
    }
    m_console.run_command(line.text, environment_for_transfer(settings, std::getenv("DIRRX")));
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
