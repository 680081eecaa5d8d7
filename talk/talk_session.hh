// The `t` command's terminal session: the keyboard to the line byte for
// byte, the line to the screen, with the keys and headers that hand work to
// the transfer program. The terminal is raw while talking and in the mode it
// was found in at every other moment.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "line.hh"
#include "terminal_mode.hh"

namespace daxi::talk {

// Full duplex (the far side echoes), half duplex (we echo what is typed), and
// half duplex with Enter shown as a new line.
enum class Echo { off, on, on_with_newline };

struct TalkOptions {
    Echo echo = Echo::off;
    bool leave_after_download = false;  // -T
    std::string program = "dsz";        // for the notes
    std::string line_name;              // COM1, /dev/ttyUSB0, loop
    // How long bytes that may begin a ZMODEM header are held back, waiting
    // for the rest, before they are shown as text.
    std::chrono::milliseconds header_hold{100};
    int stop_fd = -1;                    // readable: ask stop_requested
    std::function<bool()> stop_requested;
};

// What the transfer program does when the far side starts a ZMODEM send or
// the user asks for a receive or the menu. Each is called with the terminal
// as it was found; the line is not read meanwhile. The receives give their
// exit status.
class TalkActions {
public:
    virtual ~TalkActions() = default;
    virtual int receive_zmodem() = 0;
    virtual int receive_ymodem() = 0;
    // start_request: a block receiver's request the far side sent last, or 0.
    virtual void menu(char start_request) = 0;
};

struct Terminal {
    int keyboard;
    int screen;
    TerminalMode& mode;
};

// 0 when the user leaves (F1, Alt+X) or the keyboard ends; 1 when the far
// side hangs up or a signal ends it; with -T, the status of the first
// AutoDownload.
int talk(line::Line& line, Terminal terminal, TalkActions& actions, const TalkOptions& options);

} // namespace daxi::talk
