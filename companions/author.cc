// author: the about screen of the menu's F3 key: what the system is, its
// version and licence. The menu then waits for any key.
#include "screen.hh"

#include <string>

namespace {

using daxi::companions::Line;
using daxi::companions::Screen;
using daxi::companions::Style;

struct Part {
    const char* name;
    const char* role;
};

constexpr Part parts[] = {
    {"daxi", "the menu: one key starts a transfer"},
    {"daxiset", "asks for the five settings, writes daxi.dat"},
    {"dsz, gsz", "the transfer program, on top of lrzsz"},
    {"command", "the command interpreter that runs each step"},
};

} // namespace

int main()
{
    Screen screen;
    screen.frame(1, 1, 80, 25, Line::double_);
    screen.bar(2, 79, 2, "About DAXI");
    screen.rule(1, 80, 3, Line::double_);

    screen.centred(2, 79, 6, "DAXI", Style::heading);
    screen.centred(2, 79, 7, std::string("version ") + DAXI_VERSION);
    screen.centred(2, 79, 9, "A one-key, full-screen menu for sending and receiving files");
    screen.centred(2, 79, 10, "with XMODEM, YMODEM, YMODEM-g and ZMODEM over a serial line.");

    int row = 13;
    for (const Part& part : parts) {
        screen.text(18, row, part.name, Style::key);
        screen.text(30, row, part.role);
        ++row;
    }

    screen.centred(2, 79, 19, "Free software under the MIT licence.");
    screen.centred(2, 79, 20, "Copyright (c) the daxi developers.");

    const char* prompt = " Press any key to return to the menu ";
    int start = screen.centred(2, 79, 25, prompt, Style::key);
    // On the blank that closes the prompt, where a typed key would go.
    screen.show(start + daxi::companions::width_of(prompt) - 1, 25);
    return 0;
}
