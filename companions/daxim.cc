// daxim: paints the menu screen. The menu writes its five values and its
// messages on top, so the cells they take stay blank: the value positions
// (port 51,13; speed 48,15; download folder 50,17; upload folder 50,19;
// transfer program 51,21, each with room for 19 characters), column 50 of
// row 10 onward for the messages, and column 5 of row 20, where the cursor
// waits for a key.
#include "program_words.hh"
#include "screen.hh"

namespace {

using daxi::companions::Entry;
using daxi::companions::Line;
using daxi::companions::Screen;
using daxi::companions::Style;

constexpr Entry send_keys[] = {
    {"Ctrl+X", "XMODEM"},
    {"Ctrl+Y", "YMODEM"},
    {"Ctrl+G", "YMODEM-g"},
    {"Ctrl+Z", "ZMODEM"},
};

constexpr Entry receive_keys[] = {
    {"Alt+X", "XMODEM"},
    {"Alt+Y", "YMODEM"},
    {"Alt+G", "YMODEM-g"},
    {"Alt+Z", "ZMODEM"},
    {"Alt+R", "ZMODEM, recovery"},
};

// Each label ends just before the column where the menu writes its value.
struct SettingLabel {
    const char* text;
    int value_column;
    int row;
};

constexpr int label_column = 34;
constexpr SettingLabel setting_labels[] = {
    {"Serial port", 51, 13},
    {"Speed", 48, 15},
    {"Download to", 50, 17},
    {"Upload from", 50, 19},
    {"Transfer program", 51, 21},
};

struct FunctionKey {
    const char* key;
    const char* action;
};

constexpr FunctionKey function_keys[] = {
    {"F1", "Help"},
    {"F2", "Shell"},
    {"F3", "About"},
    {"F4", "Quit"},
};

} // namespace

int main(int argc, char** argv)
{
    daxi::answer_help_or_version(argc, argv, {"daxim", "", "Paints the menu screen of daxi; daxi runs it under this name while it is up."});
    Screen screen;
    screen.titled_frame("DAXI  -  file transfers over your serial line");

    screen.text(4, 5, "Send a file", Style::heading);
    screen.list(6, 15, 6, send_keys);
    screen.text(4, 11, "Receive files", Style::heading);
    screen.list(6, 15, 12, receive_keys);

    screen.text(33, 5, "How it works", Style::heading);
    screen.text(33, 6, "Send: press its key, type the file name;");
    screen.text(33, 7, "the file is taken from the upload folder.");
    screen.text(33, 8, "Receive: press its key; files arrive in");
    screen.text(33, 9, "the download folder.");

    screen.frame(32, 11, 78, 23, Line::single);
    screen.text(34, 11, " Settings ", Style::heading);
    for (const SettingLabel& label : setting_labels)
        screen.label(label_column, label.row, label.text, label.value_column);

    // The place to press a key: a small box around the waiting cursor.
    screen.text(3, 19, screen.unicode() ? "┌───┐" : "+---+", Style::frame);
    screen.text(3, 20, screen.pick("│", "|"), Style::frame);
    screen.text(7, 20, screen.pick("│", "|"), Style::frame);
    screen.text(3, 21, screen.unicode() ? "└───┘" : "+---+", Style::frame);
    screen.text(9, 20, screen.unicode() ? "◀ press a key" : "< press a key", Style::key);

    int column = 4;
    for (const FunctionKey& key : function_keys) {
        screen.text(column, 24, key.key, Style::key);
        screen.text(column + 3, 24, key.action);
        column += 11;
    }
    screen.text(52, 24, "Settings: daxiset, from F2");

    screen.show(5, 20);
    return 0;
}
