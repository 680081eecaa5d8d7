// daxis: paints the setup form. The setup program writes its five questions
// at column 2 of rows 3 to 7 and its "Saving...Done!" at column 2 of row 10;
// answers may run up to 99 characters, so those rows stay blank from
// column 2 to the right edge.
#include "program_words.hh"
#include "screen.hh"

namespace {

using daxi::companions::Entry;
using daxi::companions::Screen;
using daxi::companions::Style;

// Each question, and what it asks for.
constexpr Entry explanations[] = {
    {"DL path", "folder received files go to, ending in /"},
    {"UL path", "folder files are sent from, ending in /"},
    {"Modem speed", "line speed in bit/s, for example 115200"},
    {"Com port", "1 to 4, a device such as /dev/ttyUSB0, or loop"},
    {"DSZ/GSZ", "transfer program: dsz, or gsz for a progress panel"},
};

} // namespace

int main(int argc, char** argv)
{
    daxi::answer_help_or_version(argc, argv, {"daxis", "", "Paints the setup form of daxiset; daxiset runs it under this name while it asks."});
    Screen screen;
    screen.for_form();
    screen.bar(1, 80, 1, "DAXI setup  -  five settings, saved in daxi.dat");
    screen.text(2, 2, "Type each answer and press Enter.");
    screen.column(1, 3, 7);
    screen.line(1, 80, 8);
    screen.line(1, 80, 11);

    screen.text(3, 12, "What to enter", Style::heading);
    screen.list(5, 19, 13, explanations);
    screen.text(3, 19, "No blanks in a value", Style::heading);
    screen.text(5, 20, "Each answer is read back as one word: a blank inside a value splits it in");
    screen.text(5, 21, "two and shifts every later setting, so paths must not contain blanks.");
    screen.text(5, 23, "Every run asks all five again and replaces daxi.dat; the menu shows the");
    screen.text(5, 24, "new values the next time it paints its screen.");
    screen.line(1, 80, 25);

    screen.show(2, 3);
    return 0;
}
