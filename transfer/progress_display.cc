// Both displays. Each frame is built in a string and written at once.
#include "progress_display.hh"

#include <algorithm>
#include <unistd.h>

#include "display_text.hh"
#include "fd_io.hh"
#include "screen_output.hh"
#include "text_fit.hh"
#include "utf8_locale.hh"
#include "window_size.hh"

namespace daxi::transfer {

namespace {

using Size = WindowSize;

Size terminal_size(int fd)
{
    return window_size(fd).value_or(Size{});
}

// Counts visible columns, not bytes, as one UTF-8 character may take several bytes. The floor of 0
// matters: a negative count would become a huge size_t.
std::string pad(const std::string& text, int width, bool utf8)
{
    std::string out = cut_to(text, width, utf8);
    out.append(size_t(std::max(0, width - visible_length(out, utf8))), ' ');
    return out;
}

// Reads 1024/4096 bytes with a known total, 1024 bytes without.
std::string numbers(const Progress& p)
{
    std::string text = std::to_string(p.done);
    if (p.total) {
        text += '/';
        text += std::to_string(*p.total);
    }
    text += " bytes";
    return text;
}

std::string time_left(const Progress& p)
{
    auto left = seconds_left(p);
    return left ? format_duration(*left) + " left" : "";
}

class LineDisplay : public ProgressDisplay {
public:
    explicit LineDisplay(int fd) : m_fd(fd), m_tty(::isatty(fd)), m_utf8(locale_is_utf8()) {}

    void begin(const DisplayHeader& header) override
    {
        std::string line = header.title + " on " + header.port;
        if (!header.speed.empty())
            line += " at " + header.speed;
        put_lines(line);
    }

    void note(const std::string& line) override { put_lines(line); }

    void update(const Progress& p) override
    {
        if (!m_tty)
            return;
        std::string frame = "\r";
        // One column stays free so that the row does not wrap; the clear after it removes what a
        // longer frame left behind.
        frame += progress_line(p, terminal_size(m_fd).columns - 1);
        frame += "\x1b[K";
        put(frame);
    }

    void finish(const std::string& summary) override { put_lines(summary); }

private:
    // The name gives way first, then the bar, the time left and the rate;
    // a number is never cut.
    std::string progress_line(const Progress& p, int width) const
    {
        std::string name = p.file.empty() ? "waiting for the other end" : displayable(p.file, m_utf8);
        auto pc = percent(p);
        std::string counts = "  " + numbers(p);
        std::string rate = "  " + format_rate(p.rate);
        std::string left = time_left(p).empty() ? "" : "  " + time_left(p);
        std::string done = pc ? "] " + std::to_string(*pc) + "%" : "";
        struct Choice {
            bool bar, rate, left;
        };
        // Tried in order until the name has room: everything, then no time left, then no bar but
        // the time back, then the rate, then the counts alone.
        constexpr Choice choices[] = {{true, true, true}, {true, true, false}, {false, true, true},
                                      {false, true, false}, {false, false, false}};
        constexpr int shortest_name = 8;
        for (const auto& choice : choices) {
            // Without a known total there is no percentage, and so no bar.
            bool bar = choice.bar && pc;
            std::string tail = (bar ? done : "") + counts + (choice.rate ? rate : "") + (choice.left ? left : "");
            // 2 is for the blank and the opening bracket, 10 for the shortest bar; the closing
            // bracket is in tail. At width 79 with a tail of 43, room is 24. At width 59 it is 4,
            // too little for a ten-letter name, so the next choice is tried.
            int room = width - visible_length(tail, m_utf8) - (bar ? 2 + 10 : 0);
            if (room < std::min(shortest_name, visible_length(name, m_utf8)))
                continue;
            // With a bar the name stops at 40 columns, which leaves the bar more than its minimum
            // on a wide terminal.
            std::string shown = shorten_middle(name, std::min(room, bar ? 40 : room), m_utf8);
            if (!bar)
                return shown + tail;
            // With width 79, a name of 10 and a tail of 43, 24 cells are free and the bar takes
            // 20.
            int cells = std::clamp(width - visible_length(shown, m_utf8) - 2 - visible_length(tail, m_utf8), 10, 20);
            return shown + " [" + progress_bar(cells, *pc / 100.0, m_utf8 ? "\u2588" : "#", m_utf8 ? "\u2591" : ".")
                   + tail;
        }
        // No choice left the name enough room: it gets 8 columns before the counts, and the whole
        // is cut so that the row cannot wrap.
        return cut_to(shorten_middle(name, shortest_name, m_utf8) + counts, width, m_utf8);
    }

    // Wrapped at blanks to the width, each line cleared before it is written:
    // what was on the screen (a menu, say) would show through a shorter one,
    // and through the rest of a row the terminal wrapped onto.
    void put_lines(const std::string& text)
    {
        if (!m_tty) {
            put(displayable(text, m_utf8) + newline());
            return;
        }
        put(cleared_rows(displayable(text, m_utf8), terminal_size(m_fd).columns - 1, m_utf8));
    }

    // The terminal may have output processing off, as a menu in raw mode leaves it.
    std::string newline() const { return m_tty ? "\r\n" : "\n"; }
    void put(const std::string& text) { daxi::write_all(m_fd, text); }
    int m_fd;
    bool m_tty;
    bool m_utf8;
};

class PanelDisplay : public ProgressDisplay {
public:
    explicit PanelDisplay(int fd)
        : m_fd(fd), m_tty(::isatty(fd)), m_utf8(locale_is_utf8()), m_terminal(load_terminal_strings(fd))
    {
    }
    ~PanelDisplay() override
    {
        // draw hides the cursor; this brings it back when finish was not reached.
        if (m_drawn)
            put("\x1b[?25h");
    }

    void begin(const DisplayHeader& header) override
    {
        m_header = header;
        if (!m_tty) {
            std::string line = header.title + " on " + header.port;
            put(displayable(line + (header.speed.empty() ? "" : " at " + header.speed), m_utf8) + "\n");
            return;
        }
        m_drawn = true;
        draw(nullptr);
    }

    void note(const std::string& line) override
    {
        if (!m_tty) {
            put(displayable(line, m_utf8) + "\n");
            return;
        }
        m_notes.push_back(line);
        // Drawn with the last progress, so that a note does not blank the figures.
        draw(m_last ? &*m_last : nullptr);
    }

    void update(const Progress& p) override
    {
        // Kept for the repaints that note and finish start.
        m_last = p;
        if (m_tty)
            draw(&p);
    }

    void finish(const std::string& summary) override
    {
        if (!m_tty) {
            put(displayable(summary, m_utf8) + "\n");
            return;
        }
        // The summary takes the rows under the panel, wrapped; on a screen
        // too short for all of it, as many lines as there are rows, the
        // last one marked as cut.
        Size size = terminal_size(m_fd);
        auto lines = wrap_at_blanks(displayable(summary, m_utf8), size.columns - 1, m_utf8);
        // The bottom row is left for the cursor, except on a screen of one row.
        const int room = std::max(1, size.rows - 1);
        if (int(lines.size()) > room) {
            lines.resize(size_t(room));
            // The mark may make the line too wide, so it is fitted again.
            lines.back() = shorten_middle(lines.back() + (m_utf8 ? "\u2026" : "..."), size.columns - 1, m_utf8);
        }
        // On 25 rows a summary of 3 lines shrinks the panel from 23 rows to 21 and goes on rows 22
        // to 24. Clearing those rows also removes the old bottom border.
        if (m_drawn && int(lines.size()) > m_summary_rows) {
            m_summary_rows = int(lines.size());
            draw(m_last ? &*m_last : nullptr);  // shorter, to leave the summary its rows
        }
        std::string frame;
        int row = std::max(1, size.rows - int(lines.size()));
        for (size_t i = 0; i < lines.size(); ++i)
            frame += move(1, row + int(i)) + "\x1b[K" + lines[i];
        // The cursor ends on the last row, below the summary, when there is one.
        frame += (size.rows > 1 ? "\r\n" : "") + std::string("\x1b[?25h");
        put(frame);
        // The cursor is visible again, so the destructor has nothing to restore.
        m_drawn = false;
    }

private:
    // Columns and rows count from 1, so the top left corner is 1, 1.
    std::string move(int column, int row) const
    {
        return cursor_sequence(m_terminal, column, row);
    }

    std::string clear_to_end() const
    {
        return m_terminal.clear_to_end.empty() ? std::string("\x1b[J") : m_terminal.clear_to_end;
    }

    // The whole panel: a frame over the screen less the summary's rows and
    // the one the cursor ends on.
    void draw(const Progress* p)
    {
        Size size = terminal_size(m_fd);
        // The frame stands on rows 1 to height, the summary's under it.
        int width = size.columns;
        int height = size.rows - 1 - m_summary_rows;
        int inner = width - 2;
        if (inner < 20 || height < 6)
            return;  // no room for a panel: the summary alone is shown
        std::string h = m_utf8 ? "\u2500" : "-", v = m_utf8 ? "\u2502" : "|";
        std::string tl = m_utf8 ? "\u250c" : "+", tr = m_utf8 ? "\u2510" : "+";
        std::string bl = m_utf8 ? "\u2514" : "+", br = m_utf8 ? "\u2518" : "+";

        std::vector<std::string> rows(size_t(height - 2));
        auto set = [&](int row, const std::string& text) {
            if (row >= 0 && row < int(rows.size()))
                rows[size_t(row)] = displayable(text, m_utf8);
        };
        std::string title = "gsz  " + m_header.title;
        auto fitted = [&](const std::string& text) { return shorten_middle(displayable(text, m_utf8), inner - 13, m_utf8); };
        set(0, std::string(size_t(std::max(0, (inner - visible_length(title, m_utf8)) / 2)), ' ') + title);
        set(2, "  Port:      " + fitted(m_header.port + (m_header.speed.empty() ? "" : "  " + m_header.speed)));
        if (p) {
            set(3, "  File:      " + fitted(p->file.empty() ? std::string("waiting for the other end") : p->file));
            auto pc = percent(*p);
            int bar = inner - 12;
            std::string bar_row = "  ";
            bar_row += progress_bar(bar, pc ? *pc / 100.0 : 0, m_utf8 ? "\u2588" : "#", m_utf8 ? "\u2591" : ".");
            if (pc) {
                bar_row += ' ';
                bar_row += std::to_string(*pc);
                bar_row += '%';
            }
            set(5, bar_row);
            set(7, "  Bytes:     " + numbers(*p));
            set(8, "  Rate:      " + format_rate(p->rate));
            set(9, "  Elapsed:   " + format_duration(p->seconds));
            auto left = seconds_left(*p);
            set(10, "  Time left: " + (left ? format_duration(*left) : std::string("-")));
        } else {
            set(3, "  File:      waiting for the other end");
        }
        int row = 12;
        for (const auto& note : m_notes)
            set(row++, "  " + shorten_middle(displayable(note, m_utf8), inner - 2, m_utf8));

        std::string frame = "\x1b[?25l";
        if (size.columns != m_size.columns || size.rows != m_size.rows)
            frame += move(1, 1) + clear_to_end();  // resized: the old frame would stay in pieces
        m_size = size;
        frame += move(1, 1) + tl;
        for (int i = 0; i < inner; ++i)
            frame += h;
        frame += tr;
        for (size_t i = 0; i < rows.size(); ++i)
            frame += move(1, int(i) + 2) + v + pad(rows[i], inner, m_utf8) + v;
        frame += move(1, height) + bl;
        for (int i = 0; i < inner; ++i)
            frame += h;
        frame += br;
        put(frame);
    }

    void put(const std::string& text) { daxi::write_all(m_fd, text); }
    int m_fd;
    bool m_tty;
    bool m_utf8;
    TerminalStrings m_terminal;
    bool m_drawn = false;
    DisplayHeader m_header;
    std::vector<std::string> m_notes;
    std::optional<Progress> m_last;
    Size m_size{0, 0};
    // One row is reserved before the summary is known; finish only raises this.
    int m_summary_rows = 1;
};

} // namespace

// Both displays only write to fd; closing it stays with the caller.
std::unique_ptr<ProgressDisplay> make_line_display(int fd) { return std::make_unique<LineDisplay>(fd); }
std::unique_ptr<ProgressDisplay> make_panel_display(int fd) { return std::make_unique<PanelDisplay>(fd); }

} // namespace daxi::transfer
