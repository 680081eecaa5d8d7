// The bytes terminals send for keys, in xterm, Linux console and rxvt forms.
#include "pty_session.hh"

#include <array>

namespace daxi::test {
namespace {

// One key's sequences. A null modified_number marks a key without a modified form, such as Enter,
// which sends its plain bytes whatever the modifier.
struct KeyRow {
    Key key;
    const char* xterm;          // plain, unmodified
    const char* linux_console;
    const char* rxvt;
    // xterm's modified form: CSI <number> ; m <final>
    const char* modified_number;
    // Kept apart from the plain form because the two can differ in more than the number: F1 is ESC
    // O P plain, but ESC [ 1 ; 2 P with Shift.
    char modified_final;
};

// Looked up by key, so the order of the rows does not matter, but a key may have only one row that
// counts: the first match wins.
constexpr std::array key_rows{
    KeyRow{Key::f1, "\033OP", "\033[[A", "\033[11~", "1", 'P'},
    KeyRow{Key::f2, "\033OQ", "\033[[B", "\033[12~", "1", 'Q'},
    KeyRow{Key::f3, "\033OR", "\033[[C", "\033[13~", "1", 'R'},
    KeyRow{Key::f4, "\033OS", "\033[[D", "\033[14~", "1", 'S'},
    KeyRow{Key::f5, "\033[15~", "\033[[E", "\033[15~", "15", '~'},
    KeyRow{Key::f6, "\033[17~", "\033[17~", "\033[17~", "17", '~'},
    KeyRow{Key::f7, "\033[18~", "\033[18~", "\033[18~", "18", '~'},
    KeyRow{Key::f8, "\033[19~", "\033[19~", "\033[19~", "19", '~'},
    KeyRow{Key::f9, "\033[20~", "\033[20~", "\033[20~", "20", '~'},
    KeyRow{Key::f10, "\033[21~", "\033[21~", "\033[21~", "21", '~'},
    KeyRow{Key::f11, "\033[23~", "\033[23~", "\033[23~", "23", '~'},
    KeyRow{Key::f12, "\033[24~", "\033[24~", "\033[24~", "24", '~'},
    KeyRow{Key::up, "\033[A", "\033[A", "\033[A", "1", 'A'},
    KeyRow{Key::down, "\033[B", "\033[B", "\033[B", "1", 'B'},
    KeyRow{Key::right, "\033[C", "\033[C", "\033[C", "1", 'C'},
    KeyRow{Key::left, "\033[D", "\033[D", "\033[D", "1", 'D'},
    KeyRow{Key::home, "\033[H", "\033[1~", "\033[7~", "1", 'H'},
    KeyRow{Key::end, "\033[F", "\033[4~", "\033[8~", "1", 'F'},
    KeyRow{Key::insert, "\033[2~", "\033[2~", "\033[2~", "2", '~'},
    KeyRow{Key::del, "\033[3~", "\033[3~", "\033[3~", "3", '~'},
    KeyRow{Key::page_up, "\033[5~", "\033[5~", "\033[5~", "5", '~'},
    KeyRow{Key::page_down, "\033[6~", "\033[6~", "\033[6~", "6", '~'},
    KeyRow{Key::enter, "\r", "\r", "\r", nullptr, 0},
    KeyRow{Key::escape, "\033", "\033", "\033", nullptr, 0},
    KeyRow{Key::backspace, "\177", "\177", "\177", nullptr, 0},
    KeyRow{Key::tab, "\t", "\t", "\t", nullptr, 0},
};

} // namespace

// Finds the key's row and builds or picks its sequence. F5 with modifier 5 in xterm form joins
// "15", ";", "5" and "~" after ESC [, giving "\033[15;5~".
std::string key_bytes(Key key, KeyForm form, int modifier)
{
    for (const KeyRow& row : key_rows) {
        if (row.key != key)
            continue;
        // Only xterm carries modifiers; the other forms have no such sequences.
        if (modifier > 1 && row.modified_number)
            return std::string("\033[") + row.modified_number + ";" + std::to_string(modifier) + row.modified_final;
        switch (form) {
        case KeyForm::xterm: return row.xterm;
        case KeyForm::linux_console: return row.linux_console;
        case KeyForm::rxvt: return row.rxvt;
        }
    }
    // A key without a row yields no bytes, and sending an empty string writes nothing.
    return {};
}

std::string alt(char c) { return std::string("\033") + c; }

// Keeps the low five bits of the upper-case letter: 'z' becomes 'Z', 0x5A, and 0x5A & 0x1F is
// 0x1A.
std::string ctrl(char c)
{
    const char upper = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    // Building by count keeps a zero byte: ctrl('@') is a string of length 1, not an empty one.
    return std::string(1, char(upper & 0x1f));
}

} // namespace daxi::test
