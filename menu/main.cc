// daxi: the one-key transfer menu.
#include <clocale>
#include <cstring>

#include <langinfo.h>

#include "console.hh"
#include "menu_cycle.hh"

namespace {

bool terminal_takes_utf8()
{
    std::setlocale(LC_CTYPE, "");
    return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

} // namespace

int main(int, char** argv)
{
    const daxi::ValueDisplay display{terminal_takes_utf8()};
    // A hang-up ends the menu by its quit steps, so daxim is stored back.
    daxi::Console console(argv[0], daxi::HangUp::ends_input);
    daxi::MenuCycle menu(console, display);
    menu.run_until_quit();
}
