// The menu program's one loop: have daxim paint the screen, read the
// settings, write the five values, wait for one key and act on it. Only quit
// leaves it, with status 1; so does an input that can never give a key again.
#pragma once

#include <array>
#include <string_view>

#include "console.hh"
#include "menu_keys.hh"
#include "screen_layout.hh"
#include "settings.hh"
#include "transfer_action.hh"
#include "value_display.hh"
#include "workdir_in_use.hh"

namespace daxi {

struct ValuePosition {
    std::string Settings::*field;
    screen_layout::Place place;
};

// In the order they are written.
inline constexpr std::array<ValuePosition, 5> value_positions{{
    {&Settings::com_port, screen_layout::com_port_value},
    {&Settings::speed, screen_layout::speed_value},
    {&Settings::dl_path, screen_layout::dl_path_value},
    {&Settings::ul_path, screen_layout::ul_path_value},
    {&Settings::xfer_program, screen_layout::xfer_program_value},
}};

// How many spaces each setting holds until daxi.dat gives it a value.
inline constexpr std::size_t start_up_spaces = 0;

class MenuCycle {
public:
    // claim: the work directory's, given up at quit; nullptr: none held.
    MenuCycle(Console& console, ValueDisplay display, WorkdirClaim* claim = nullptr);

    // Cycles until quit ends the program.
    [[noreturn]] void run_until_quit();

private:
    void start_up();
    void cycle();
    void read_and_show_settings();
    // The terminal is smaller than the screen: daxim shows only its notice.
    bool only_the_notice() const;
    void act(const KeyChoice& choice);
    void show_companion(std::string_view name);
    void dos_shell();
    void wrong_key();
    [[noreturn]] void quit();
    void run_and_carry_on(std::string_view line);
    void move_to(screen_layout::Place place);

    Console& m_console;
    ValueDisplay m_display;
    Settings m_settings;
    bool m_settings_found = false;
    WorkdirClaim* m_claim;
    TransferAction m_transfer;
};

} // namespace daxi
