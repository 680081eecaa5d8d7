// author: the about screen of the menu's F3 key: what the system is, its
// version and licence. The menu then waits for any key.
#include "program_words.hh"
#include "screen.hh"

#include <string>

namespace {

using daxi::companions::Entry;
using daxi::companions::Screen;
using daxi::companions::Style;

// The programs, and the part each plays.
constexpr Entry parts[] = {
    {"daxi", "the menu: one key starts a transfer"},
    {"daxiset", "asks for the five settings, writes daxi.dat"},
    {"dsz, gsz", "the transfer program, on top of lrzsz"},
    {"command", "the command interpreter that runs each step"},
};

} // namespace

int main(int argc, char** argv)
{
    daxi::answer_help_or_version(argc, argv, {"author", "", "Paints the about screen of daxi's F3 key."});
    Screen screen;
    screen.titled_frame("About DAXI");

    screen.centred(2, 79, 6, "DAXI", Style::heading);
    screen.centred(2, 79, 7, std::string("version ") + DAXI_VERSION);
    screen.centred(2, 79, 9, "A one-key, full-screen menu for sending and receiving files");
    screen.centred(2, 79, 10, "with XMODEM, YMODEM, YMODEM-g and ZMODEM over a serial line.");

    screen.list(18, 30, 13, parts);

    screen.centred(2, 79, 19, "Free software under the MIT licence.");
    screen.centred(2, 79, 20, "Copyright (c) the daxi developers.");

    screen.show_until_a_key();
    return 0;
}
