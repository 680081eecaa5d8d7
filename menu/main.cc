// daxi: the one-key transfer menu.
#include "console.hh"
#include "menu_cycle.hh"
#include "utf8_locale.hh"

int main(int, char** argv)
{
    const daxi::ValueDisplay display{daxi::locale_is_utf8()};
    // A hang-up ends the menu by its quit steps, so daxim is stored back.
    daxi::Console console(argv[0], daxi::HangUp::ends_input);
    daxi::MenuCycle menu(console, display);
    menu.run();
}
