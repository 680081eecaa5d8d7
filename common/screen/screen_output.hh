// The screen: text written at once with write(2), the cursor moved by the
// terminal's own cup (ANSI when terminfo has none), 25 rows high and as wide
// as the terminal says (80 when it cannot say). A cursor move goes out with
// the text that follows it, in one write; flush() sends a move left waiting,
// and the console calls it before anything that reads, runs or ends.
#pragma once

#include "terminal_strings.hh"

#include <string>
#include <string_view>

namespace daxi {

inline constexpr int default_screen_columns = 80;

class ScreenOutput {
public:
    ScreenOutput(int fd, TerminalStrings strings);

    void clear();
    // Off the screen: nothing is written, the cursor stays.
    void move_cursor(int column, int row);
    void write_text(std::string_view text);
    void flush();

    // The terminal's width now.
    int columns() const;

private:
    int m_fd;
    TerminalStrings m_strings;
    std::string m_pending_move;
};

// The bytes that put the cursor at a position counted from 1.
std::string cursor_sequence(const TerminalStrings& strings, int column, int row);
// The bytes that blank the screen in its default colours and home the cursor.
std::string clear_sequence(const TerminalStrings& strings);

} // namespace daxi
