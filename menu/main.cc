// daxi: the one-key transfer menu.
#include "console.hh"
#include "fd_io.hh"
#include "menu_cycle.hh"
#include "program_words.hh"
#include "utf8_locale.hh"
#include "workdir_in_use.hh"

int main(int argc, char** argv)
{
    // Any other word is ignored, as the menu always has.
    daxi::answer_help_or_version(argc, argv, {"daxi", "",
        "The one-key file-transfer menu. Start it in a work directory (see daxi-workdir);\n"
        "it takes no arguments. F1 in the menu shows its keys, F4 quits."});
    // Held to the end: std::exit leaves it open, and the process's end lets go.
    daxi::WorkdirClaim claim;
    if (claim.in_use()) {
        daxi::write_all(2, *claim.in_use());
        return 1;
    }
    const daxi::ValueDisplay display{daxi::locale_is_utf8()};
    // A hang-up ends the menu by its quit steps, so daxim is stored back.
    daxi::Console console(argv[0], daxi::HangUp::ends_input);
    daxi::MenuCycle menu(console, display, &claim);
    menu.run_until_quit();
}
