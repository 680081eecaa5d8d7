// daxim: paints the menu screen. The menu writes its five values and its
// messages on top, so the cells they take stay blank: each value from its
// place to the settings box's right side, the message row from the message
// place on, and the cell where the cursor waits for a key.
#include "program_words.hh"
#include "screen.hh"
#include "transfer_keys.hh"
#include "screen_layout.hh"

namespace {

using daxi::companions::Entry;
using daxi::companions::Line;
using daxi::companions::Screen;
using daxi::companions::Style;
namespace layout = daxi::screen_layout;

constexpr Entry send_keys[] = {
    {daxi::transfer_keys[0].label, "XMODEM"},
    {daxi::transfer_keys[1].label, "YMODEM"},
    {daxi::transfer_keys[2].label, "YMODEM-g"},
    {daxi::transfer_keys[3].label, "ZMODEM"},
};

constexpr Entry receive_keys[] = {
    {daxi::transfer_keys[4].label, "XMODEM"},
    {daxi::transfer_keys[5].label, "YMODEM"},
    {daxi::transfer_keys[6].label, "YMODEM-g"},
    {daxi::transfer_keys[7].label, "ZMODEM"},
    {daxi::transfer_keys[8].label, "ZMODEM, recovery"},
};

// Each label ends just before the column where the menu writes its value.
struct SettingLabel {
    const char* text;
    layout::Place value;
};

constexpr int label_column = 34;
constexpr SettingLabel setting_labels[] = {
    {"Serial port", layout::com_port_value},
    {"Speed", layout::speed_value},
    {"Download to", layout::dl_path_value},
    {"Upload from", layout::ul_path_value},
    {"Transfer program", layout::xfer_program_value},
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

    screen.frame(32, 11, layout::value_end + 1, 23, Line::single);
    screen.text(34, 11, " Settings ", Style::heading);
    for (const SettingLabel& label : setting_labels)
        screen.label(label_column, label.value.row, label.text, label.value.column);

    // The place to press a key: a small box around the waiting cursor.
    const auto [key_column, key_row] = layout::key_cursor;
    screen.text(key_column - 2, key_row - 1, screen.unicode() ? "┌───┐" : "+---+", Style::frame);
    screen.text(key_column - 2, key_row, screen.pick("│", "|"), Style::frame);
    screen.text(key_column + 2, key_row, screen.pick("│", "|"), Style::frame);
    screen.text(key_column - 2, key_row + 1, screen.unicode() ? "└───┘" : "+---+", Style::frame);
    screen.text(key_column + 4, key_row, screen.unicode() ? "◀ press a key" : "< press a key", Style::key);

    int column = 4;
    for (const FunctionKey& key : function_keys) {
        screen.text(column, 24, key.key, Style::key);
        screen.text(column + 3, 24, key.action);
        column += 11;
    }
    screen.text(52, 24, "Settings: daxiset, from F2");

    screen.show(key_column, key_row);
    return 0;
}
