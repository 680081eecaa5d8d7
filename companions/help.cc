// help: the help screen of the menu's F1 key. The menu then waits for any
// key, without a prompt of its own, so the screen says so.
#include "screen.hh"

namespace {

using daxi::companions::Line;
using daxi::companions::Screen;
using daxi::companions::Style;

struct KeyHelp {
    const char* key;
    const char* meaning;
};

constexpr KeyHelp send_help[] = {
    {"Ctrl+X", "XMODEM"},
    {"Ctrl+Y", "YMODEM"},
    {"Ctrl+G", "YMODEM-g (streaming)"},
    {"Ctrl+Z", "ZMODEM, crash recovery"},
};

constexpr KeyHelp receive_help[] = {
    {"Alt+X", "XMODEM"},
    {"Alt+Y", "YMODEM"},
    {"Alt+G", "YMODEM-g (streaming)"},
    {"Alt+Z", "ZMODEM"},
    {"Alt+R", "ZMODEM, resume a broken file"},
};

constexpr KeyHelp function_help[] = {
    {"F1", "this help"},
    {"F2", "command shell (EXIT returns)"},
    {"F3", "about DAXI"},
    {"F4", "quit"},
};

void key_list(Screen& screen, int column, int row, const KeyHelp* begin, const KeyHelp* end, int gap)
{
    for (const KeyHelp* help = begin; help != end; ++help, ++row) {
        screen.text(column, row, help->key, Style::key);
        screen.text(column + gap, row, help->meaning);
    }
}

} // namespace

int main()
{
    Screen screen;
    screen.frame(1, 1, 80, 25, Line::double_);
    screen.bar(2, 79, 2, "DAXI help");
    screen.rule(1, 80, 3, Line::double_);

    screen.text(4, 4, "Send a file", Style::heading);
    screen.text(4, 5, "from the upload folder, by name");
    key_list(screen, 6, 6, std::begin(send_help), std::end(send_help), 8);

    screen.text(42, 4, "Receive files", Style::heading);
    screen.text(42, 5, "into the download folder");
    key_list(screen, 44, 6, std::begin(receive_help), std::end(receive_help), 7);

    screen.text(4, 12, "Other keys", Style::heading);
    key_list(screen, 6, 13, std::begin(function_help), std::end(function_help), 4);
    screen.text(42, 12, "Alt+letter", Style::heading);
    screen.text(44, 13, "hold Alt and press the letter.");
    screen.text(44, 14, "Any other key shows");
    screen.text(44, 15, "\"Error, wrong key!\".");

    screen.text(4, 18, "Settings", Style::heading);
    screen.text(6, 19, "The menu shows five settings from daxi.dat: port, speed, download and");
    screen.text(6, 20, "upload folder, transfer program. To change them press F2, type daxiset,");
    screen.text(6, 21, "answer its five questions, then type EXIT. Folders end in /. A value is");
    screen.text(6, 22, "read back as one word: a value holding a blank is read as two words, so");
    screen.text(6, 23, "paths must not contain blanks.");

    const char* prompt = " Press any key to return to the menu ";
    int start = screen.centred(2, 79, 25, prompt, Style::key);
    // On the blank that closes the prompt, where a typed key would go.
    screen.show(start + daxi::companions::width_of(prompt) - 1, 25);
    return 0;
}
