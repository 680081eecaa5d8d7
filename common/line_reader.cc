#include "line_reader.hh"

#include "fd_io.hh"

#include <array>
#include <cerrno>

namespace daxi {
namespace {

constexpr char dos_end_of_file = '\x1a';

} // namespace

LineReader::LineReader(int fd, TerminalMode& mode) : m_fd(fd), m_mode(mode)
{
}

// Adds one byte; true when it ended the line.
bool LineReader::take(char byte, std::size_t limit, Collected& line)
{
    if (byte == '\n') {
        line.end = LineEnd::newline;
        return true;
    }
    if (byte == dos_end_of_file) {
        line.end = LineEnd::end_of_file_byte;
        return true;
    }
    // Two bytes past the limit tell an over-long line even after a CR is
    // dropped; more would only cost memory.
    if (line.text.size() < limit + 2)
        line.text += byte;
    return false;
}

// A canonical read returns at most one line, so reading in blocks takes
// nothing of the next one. A block that ends in neither a newline nor 0x1A
// was ended by the EOF key (or the line did not fit the block).
LineReader::Collected LineReader::collect_from_terminal(std::size_t limit)
{
    Collected line;
    auto scope = m_mode.line_mode();
    std::array<char, 4096> block;
    for (;;) {
        const long got = read_some(m_fd, block.data(), block.size(), TerminalMode::input_cut);
        if (got < 0) {
            line.input_gone = true;
            line.failed = errno != EIO;   // EIO on a terminal is its hang-up
        }
        if (got <= 0)
            return line;  // the EOF key at the start of the line, or hang-up
        for (long i = 0; i < got; ++i)
            if (take(block[i], limit, line))
                return line;
        if (static_cast<std::size_t>(got) < block.size())
            return line;  // the EOF key after characters
    }
}

// A pipe or file: one byte at a time, so a child started later reads on
// from exactly the end of this line.
LineReader::Collected LineReader::collect_bytewise(std::size_t limit)
{
    Collected line;
    for (;;) {
        char byte = 0;
        const long got = read_some(m_fd, &byte, 1);
        if (got != 1) {
            line.input_gone = true;
            line.failed = got < 0;
            return line;
        }
        if (take(byte, limit, line))
            return line;
    }
}

LineResult LineReader::read_line(std::string& field, std::size_t limit)
{
    if (m_ended)
        return m_failed ? LineResult::failed : LineResult::ended;
    const bool terminal = m_mode.is_terminal();
    Collected line = terminal ? collect_from_terminal(limit) : collect_bytewise(limit);
    if (line.failed) {
        m_ended = m_failed = true;
        return LineResult::failed;
    }

    // A line ended CR LF (a DOS text file) is the same line as one ended LF.
    if (line.end == LineEnd::newline && !line.text.empty() && line.text.back() == '\r')
        line.text.pop_back();
    // Input stays ended after characters ended it, and after the end of a
    // file or pipe; the EOF key or Ctrl+Z alone on a terminal only ends
    // that line.
    if (line.end != LineEnd::newline && (line.input_gone || !terminal || !line.text.empty()))
        m_ended = true;

    if (line.text.size() > limit)
        return LineResult::too_long;
    if (line.end != LineEnd::newline && line.text.empty())
        return LineResult::ended;
    field = std::move(line.text);
    return LineResult::line;
}

} // namespace daxi
