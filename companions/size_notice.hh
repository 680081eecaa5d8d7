// On a terminal smaller than the 80 x 25 the screens are drawn for, a
// screen would come out as wrapped fragments. A companion paints a short
// notice instead, fitted to the size there is: the size needed, the size
// now, and what to do. The next paint, on a key, is the full screen again
// once the terminal is large enough.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace daxi::companions {

struct TerminalSize {
    int columns;
    int rows;
};

// The size of the terminal on fd when it is smaller than 80 x 25; nullopt
// when it is large enough or tells no size (not a terminal, say).
std::optional<TerminalSize> small_terminal(int fd);

enum class NoticeFor {
    menu,   // daxim, help, author: the menu's keys go on working
    form,   // daxis: the setup program writes its questions from row 3 on
};

// The notice's lines, each at most size.columns wide, at most as many as
// there are rows (the form's: two, above its questions).
std::vector<std::string> notice_lines(TerminalSize size, NoticeFor use);

// Text broken at blanks into lines of at most width characters (a longer
// word is cut).
std::vector<std::string> wrapped(const std::string& text, int width);

} // namespace daxi::companions
