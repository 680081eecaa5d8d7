// Reads one line from standard input with the terminal's own line editing.
// End of input: the terminal's EOF key, the end of a file or pipe, and a
// byte 0x1A, which ends the input as Ctrl+Z does on DOS. Once characters
// were ended that way, input stays at its end for the rest of the run.
#pragma once

#include "terminal_mode.hh"

#include <cstddef>
#include <string>

namespace daxi {

enum class LineResult {
    line,        // a line was read into the field
    ended,       // input has ended; the field kept what it held
    too_long,    // the line passed the limit; the field kept what it held and
                 // the rest of that line was discarded
    failed,      // input cannot be read at all (closed, a directory, an I/O
                 // error): no end of input, so no answer; the field kept what
                 // it held and every later read fails too
};

class LineReader {
public:
    LineReader(int fd, TerminalMode& mode);

    // The line, without its end, into `field`; at most `limit` characters.
    LineResult read_line(std::string& field, std::size_t limit);

private:
    enum class LineEnd { newline, end_of_file_byte, end_of_input };
    struct Collected {
        std::string text;
        LineEnd end = LineEnd::end_of_input;
        bool input_gone = false;  // end of file or pipe, hang-up: nothing can come again
        bool failed = false;      // a read error that is no end of input
    };
    static bool take(char byte, std::size_t limit, Collected& line);
    Collected collect_from_terminal(std::size_t limit);
    Collected collect_bytewise(std::size_t limit);

    int m_fd;
    TerminalMode& m_mode;
    bool m_ended = false;
    bool m_failed = false;
};

} // namespace daxi
