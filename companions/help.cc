// help: the help screen of the menu's F1 key. The menu then waits for any
// key, without a prompt of its own, so the screen says so.
#include "program_words.hh"
#include "screen.hh"
#include "transfer_keys.hh"

namespace {

using daxi::companions::Entry;
using daxi::companions::Screen;
using daxi::companions::Style;

constexpr Entry send_help[] = {
    {daxi::transfer_keys[0].label, "XMODEM"},
    {daxi::transfer_keys[1].label, "YMODEM"},
    {daxi::transfer_keys[2].label, "YMODEM-g (streaming)"},
    {daxi::transfer_keys[3].label, "ZMODEM, crash recovery"},
};

constexpr Entry receive_help[] = {
    {daxi::transfer_keys[4].label, "XMODEM"},
    {daxi::transfer_keys[5].label, "YMODEM"},
    {daxi::transfer_keys[6].label, "YMODEM-g (streaming)"},
    {daxi::transfer_keys[7].label, "ZMODEM"},
    {daxi::transfer_keys[8].label, "ZMODEM, resume a broken file"},
};

constexpr Entry function_help[] = {
    {"F1", "this help"},
    {"F2", "command shell (EXIT returns)"},
    {"F3", "about DAXI"},
    {"F4", "quit"},
};

} // namespace

int main(int argc, char** argv)
{
    daxi::answer_help_or_version(argc, argv, {"help", "", "Paints the help screen of daxi's F1 key."});
    Screen screen;
    screen.titled_frame("DAXI help");

    screen.text(4, 4, "Send a file", Style::heading);
    screen.text(4, 5, "from the upload folder, by name");
    screen.list(6, 14, 6, send_help);

    screen.text(42, 4, "Receive files", Style::heading);
    screen.text(42, 5, "into the download folder");
    screen.list(44, 51, 6, receive_help);

    screen.text(4, 12, "Other keys", Style::heading);
    screen.list(6, 10, 13, function_help);
    screen.text(42, 12, "Alt+letter", Style::heading);
    screen.text(44, 13, "hold Alt and press the letter.");
    screen.text(44, 14, "Any other key shows");
    screen.text(44, 15, "\"Error, wrong key!\".");

    screen.text(4, 17, "Talk to the far side (log in, run its sz): F2, then type dsz port P t");
    screen.text(4, 18, "Settings", Style::heading);
    screen.text(6, 19, "The menu shows five settings from daxi.dat: port, speed, download and");
    screen.text(6, 20, "upload folder, transfer program. To change them press F2, type daxiset,");
    screen.text(6, 21, "answer its five questions, then type EXIT. Folders end in /. A value is");
    screen.text(6, 22, "read back as one word: a value holding a blank is read as two words, so");
    screen.text(6, 23, "paths must not contain blanks.");

    screen.show_until_a_key();
    return 0;
}
