#include "menu_cycle.hh"

#include <cstdlib>
#include <string>

#include <unistd.h>

#include "menu_texts.hh"
#include "started_environment.hh"
#include "window_size.hh"
#include "workdir_hint.hh"

namespace daxi {

MenuCycle::MenuCycle(Console& console, ValueDisplay display, WorkdirClaim* claim)
    : m_console(console)
    , m_display(display)
    , m_claim(claim)
    , m_transfer(console, display.utf8)
{
    const std::string spaces(start_up_spaces, ' ');
    m_settings = Settings{spaces, spaces, spaces, spaces, spaces};
}

void MenuCycle::run_until_quit()
{
    start_up();
    for (;;)
        cycle();
}

void MenuCycle::run_and_carry_on(std::string_view line)
{
    // The outcome is the interpreter's to report.
    m_console.run_command(line, environment_for_programs(m_settings, std::getenv("DIRRX")));
}

void MenuCycle::move_to(screen_layout::Place place)
{
    m_console.move_cursor(place.column, place.row);
}

void MenuCycle::start_up()
{
    run_and_carry_on(menu_text::unhide_menu_screen);
}

void MenuCycle::cycle()
{
    run_and_carry_on(menu_text::paint_menu_screen);
    read_and_show_settings();
    move_to(screen_layout::key_cursor);

    const auto first = m_console.read_key();
    if (!first)
        quit();
    if (*first != 0) {
        act(look_up_ordinary(*first));
        return;
    }
    const auto scan = m_console.read_key();
    if (!scan)
        quit();
    act(look_up_extended(*scan));
}

bool MenuCycle::only_the_notice() const
{
    return known_smaller(STDOUT_FILENO, screen_layout::columns, screen_layout::rows);
}

void MenuCycle::read_and_show_settings()
{
    const SettingsRead read = read_settings(settings_file_name, m_settings);
    m_settings_found = m_settings_found || read.opened;
    // daxim has painted the size notice: anything at its 80-column place
    // would wrap into it.
    if (only_the_notice())
        return;
    if (!read.opened || read.too_long) {
        move_to(screen_layout::message);
        m_console.write_text(read.opened ? menu_text::setting_too_long
                                         : menu_text::status_file_not_found);
    }
    for (const ValuePosition& position : value_positions) {
        move_to(position.place);
        m_console.write_text(shown_value(m_settings.*position.field, position.place.column, m_display));
    }
}

void MenuCycle::act(const KeyChoice& choice)
{
    switch (choice.action) {
    case MenuAction::transfer: m_transfer.run(choice.transfer_kind, m_settings); return;
    case MenuAction::help: show_companion("help"); return;
    case MenuAction::dos_shell: dos_shell(); return;
    case MenuAction::author: show_companion("author"); return;
    case MenuAction::quit: quit();
    case MenuAction::wrong_key: wrong_key(); return;
    }
}

void MenuCycle::show_companion(std::string_view name)
{
    const std::string program(name);
    m_console.clear_screen();
    run_and_carry_on("rename " + program + ".kvd " + program + ".com");
    run_and_carry_on(program);
    // One read: an extended key leaves its scan code for the next key read.
    m_console.read_key();
    run_and_carry_on("rename " + program + ".com " + program + ".kvd");
}

void MenuCycle::dos_shell()
{
    m_console.clear_screen();
    run_and_carry_on(menu_text::hide_menu_screen);
    m_console.write_text(menu_text::shell_banner);
    m_console.write_text(menu_text::shell_gap);
    run_and_carry_on(menu_text::dos_shell);
    run_and_carry_on(menu_text::unhide_menu_screen);
}

void MenuCycle::wrong_key()
{
    if (only_the_notice())
        return;
    move_to(screen_layout::message);
    m_console.write_text(menu_text::wrong_key);
}

void MenuCycle::quit()
{
    m_console.clear_screen();
    m_console.write_text(menu_text::farewell);
    run_and_carry_on(menu_text::hide_menu_screen);
    if (auto hint = work_directory_hint(m_settings_found))
        m_console.write_text(*hint);
    if (m_claim)
        m_claim->give_up();
    m_console.end_program(1);
}

} // namespace daxi
