// Both displays. Each frame is built in a string and written at once.
#include "progress_display.hh"

#include <algorithm>
#include <sys/ioctl.h>
#include <unistd.h>

#include "fd_io.hh"
#include "screen_output.hh"
#include "utf8_locale.hh"

namespace daxi::transfer {

namespace {

struct Size {
    int columns = 80;
    int rows = 25;
};

Size terminal_size(int fd)
{
    winsize ws {};
    Size size;
    if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        size.columns = ws.ws_col;
        size.rows = ws.ws_row;
    }
    return size;
}

// Cuts text to at most width characters (counting UTF-8 sequences as one).
std::string fit(const std::string& text, int width)
{
    std::string out;
    int count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) != 0x80) {
            if (count == width)
                break;
            ++count;
        }
        out += text[i];
    }
    return out;
}

int visible_length(const std::string& text)
{
    int count = 0;
    for (unsigned char c : text)
        count += (c & 0xC0) != 0x80;
    return count;
}

std::string pad(const std::string& text, int width)
{
    std::string out = fit(text, width);
    out.append(size_t(std::max(0, width - visible_length(out))), ' ');
    return out;
}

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
        put((m_tty ? "\r\x1b[K" : "") + printable(line) + newline());
    }

    void note(const std::string& line) override
    {
        put((m_shown ? "\r\x1b[K" : "") + printable(line) + newline());
        m_shown = false;
    }

    void update(const Progress& p) override
    {
        if (!m_tty)
            return;
        int width = terminal_size(m_fd).columns - 1;
        std::string name = p.file.empty() ? "waiting for the other end" : printable(p.file);
        std::string tail = "  " + numbers(p) + "  " + format_rate(p.rate);
        if (std::string left = time_left(p); !left.empty())
            tail += "  " + left;
        std::string line;
        if (auto pc = percent(p)) {
            name = fit(name, 24);
            std::string done = "] " + std::to_string(*pc) + "%";
            // The bar gives way first, so that the time left still fits.
            int bar = std::clamp(width - visible_length(name) - 2 - visible_length(done) - visible_length(tail), 10, 20);
            line = name + " [" + progress_bar(bar, *pc / 100.0, m_utf8 ? "\u2588" : "#", m_utf8 ? "\u2591" : ".") + done;
        } else {
            line = fit(name, 40);
        }
        line += tail;
        std::string frame = "\r";
        frame += fit(line, width);
        frame += "\x1b[K";
        put(frame);
        m_shown = true;
    }

    void finish(const std::string& summary) override
    {
        put((m_shown ? "\r\x1b[K" : "") + printable(summary) + newline());
        m_shown = false;
    }

private:
    // The terminal may have output processing off, as a menu in raw mode leaves it.
    std::string newline() const { return m_tty ? "\r\n" : "\n"; }
    void put(const std::string& text) { daxi::write_all(m_fd, text); }
    int m_fd;
    bool m_tty;
    bool m_utf8;
    bool m_shown = false;
};

class PanelDisplay : public ProgressDisplay {
public:
    explicit PanelDisplay(int fd)
        : m_fd(fd), m_tty(::isatty(fd)), m_utf8(locale_is_utf8()), m_terminal(load_terminal_strings(fd))
    {
    }
    ~PanelDisplay() override
    {
        if (m_drawn)
            put("\x1b[?25h");
    }

    void begin(const DisplayHeader& header) override
    {
        m_header = header;
        if (!m_tty) {
            std::string line = header.title + " on " + header.port;
            put(printable(line + (header.speed.empty() ? "" : " at " + header.speed)) + "\n");
            return;
        }
        m_drawn = true;
        draw(nullptr);
    }

    void note(const std::string& line) override
    {
        if (!m_tty) {
            put(printable(line) + "\n");
            return;
        }
        m_notes.push_back(line);
        draw(m_last ? &*m_last : nullptr);
    }

    void update(const Progress& p) override
    {
        m_last = p;
        if (m_tty)
            draw(&p);
    }

    void finish(const std::string& summary) override
    {
        if (!m_tty) {
            put(printable(summary) + "\n");
            return;
        }
        Size size = terminal_size(m_fd);
        std::string frame = move(1, size.rows - 1) + "\x1b[K" + fit(printable(summary), size.columns - 1) + "\r\n\x1b[?25h";
        put(frame);
        m_drawn = false;
    }

private:
    std::string move(int column, int row) const
    {
        return cursor_sequence(m_terminal, column, row);
    }

    // The whole panel: a frame over the screen less its last two rows,
    // which the summary uses.
    void draw(const Progress* p)
    {
        Size size = terminal_size(m_fd);
        int width = std::max(40, size.columns);
        int height = std::max(14, size.rows - 2);
        int inner = width - 2;
        std::string h = m_utf8 ? "\u2500" : "-", v = m_utf8 ? "\u2502" : "|";
        std::string tl = m_utf8 ? "\u250c" : "+", tr = m_utf8 ? "\u2510" : "+";
        std::string bl = m_utf8 ? "\u2514" : "+", br = m_utf8 ? "\u2518" : "+";

        std::vector<std::string> rows(size_t(height - 2));
        auto set = [&](int row, const std::string& text) {
            if (row >= 0 && row < int(rows.size()))
                rows[size_t(row)] = printable(text);
        };
        std::string title = "gsz  " + m_header.title;
        set(0, std::string(size_t(std::max(0, (inner - visible_length(title)) / 2)), ' ') + title);
        set(2, "  Port:      " + m_header.port + (m_header.speed.empty() ? "" : "  " + m_header.speed));
        if (p) {
            set(3, "  File:      " + (p->file.empty() ? std::string("waiting for the other end") : p->file));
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
            set(row++, "  " + note);

        std::string frame = "\x1b[?25l";
        if (size.columns != m_size.columns || size.rows != m_size.rows)
            frame += "\x1b[2J";  // resized: the old frame would stay in pieces
        m_size = size;
        frame += move(1, 1) + tl;
        for (int i = 0; i < inner; ++i)
            frame += h;
        frame += tr;
        for (size_t i = 0; i < rows.size(); ++i)
            frame += move(1, int(i) + 2) + v + pad(rows[i], inner) + v;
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
};

} // namespace

std::unique_ptr<ProgressDisplay> make_line_display(int fd) { return std::make_unique<LineDisplay>(fd); }
std::unique_ptr<ProgressDisplay> make_panel_display(int fd) { return std::make_unique<PanelDisplay>(fd); }

} // namespace daxi::transfer
