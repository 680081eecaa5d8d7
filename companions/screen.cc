#include "screen.hh"

#include "fd_io.hh"
#include "screen_output.hh"
#include "text_fit.hh"
#include "utf8_locale.hh"

namespace daxi::companions {

namespace {

// Red and blue vanish on one background or the other; bold, reverse video,
// magenta and green read on both.
struct StyleCode {
    Style style;
    std::string_view sgr;
};

constexpr StyleCode style_codes[] = {
    {Style::plain, "\033[0m"},
    {Style::title, "\033[0;1;7m"},
    {Style::heading, "\033[0;1;35m"},
    {Style::key, "\033[0;1m"},
    {Style::frame, "\033[0;32m"},
};

enum Glyph { top_left, top_right, bottom_left, bottom_right, horizontal, vertical, tee_left, tee_right };

struct GlyphSet {
    std::string_view glyphs[8];
};

constexpr GlyphSet unicode_single{{"┌", "┐", "└", "┘", "─", "│", "├", "┤"}};
constexpr GlyphSet unicode_double{{"╔", "╗", "╚", "╝", "═", "║", "╟", "╢"}};
constexpr GlyphSet ascii_single{{"+", "+", "+", "+", "-", "|", "+", "+"}};
constexpr GlyphSet ascii_double{{"+", "+", "+", "+", "=", "|", "+", "+"}};

// The screen blank from its top left, in the plain style. The attributes go
// off as the styles set them, not by terminfo's sgr0, which on some
// terminals also picks a character set.
std::string cleared_screen(const TerminalStrings& terminal)
{
    const std::string clear = terminal.clear_to_end.empty() ? "\033[J" : terminal.clear_to_end;
    return std::string(style_codes[0].sgr) + cursor_sequence(terminal, 1, 1) + clear;
}

const GlyphSet& glyphs(bool unicode, Line line)
{
    if (unicode)
        return line == Line::single ? unicode_single : unicode_double;
    return line == Line::single ? ascii_single : ascii_double;
}

std::string repeat(std::string_view piece, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += piece;
    return out;
}

} // namespace

int width_of(std::string_view text)
{
    return visible_length(text, true);
}

Screen::Screen() : m_terminal(load_terminal_strings(1)), m_unicode(locale_is_utf8())
{
    m_out = cleared_screen(m_terminal);
}

void Screen::move(int column, int row)
{
    m_out += cursor_sequence(m_terminal, column, row);
}

void Screen::style(Style style)
{
    for (const StyleCode& code : style_codes)
        if (code.style == style)
            m_out += code.sgr;
}

void Screen::text(int column, int row, std::string_view text, Style style)
{
    move(column, row);
    this->style(style);
    m_out += text;
    this->style(Style::plain);
}

int Screen::centred(int left, int right, int row, std::string_view text, Style style)
{
    int room = right - left + 1;
    int start = left + (room - width_of(text)) / 2;
    if (start < left)
        start = left;
    this->text(start, row, text, style);
    return start;
}

void Screen::bar(int left, int right, int row, std::string_view text)
{
    int room = right - left + 1;
    int before = (room - width_of(text)) / 2;
    int after = room - before - width_of(text);
    this->text(left, row, std::string(std::size_t(before), ' ') + std::string(text)
                              + std::string(std::size_t(after > 0 ? after : 0), ' '),
               Style::title);
}

void Screen::frame(int left, int top, int right, int bottom, Line line)
{
    const GlyphSet& g = glyphs(m_unicode, line);
    std::string across = repeat(g.glyphs[horizontal], right - left - 1);
    text(left, top, std::string(g.glyphs[top_left]) + across + std::string(g.glyphs[top_right]), Style::frame);
    for (int row = top + 1; row < bottom; ++row) {
        text(left, row, g.glyphs[vertical], Style::frame);
        text(right, row, g.glyphs[vertical], Style::frame);
    }
    text(left, bottom, std::string(g.glyphs[bottom_left]) + across + std::string(g.glyphs[bottom_right]),
         Style::frame);
}

void Screen::rule(int left, int right, int row, Line frame_line)
{
    const GlyphSet& sides = glyphs(m_unicode, frame_line);
    const GlyphSet& single = glyphs(m_unicode, Line::single);
    text(left, row,
         std::string(sides.glyphs[tee_left]) + repeat(single.glyphs[horizontal], right - left - 1)
             + std::string(sides.glyphs[tee_right]),
         Style::frame);
}

void Screen::line(int left, int right, int row)
{
    text(left, row, repeat(glyphs(m_unicode, Line::single).glyphs[horizontal], right - left + 1), Style::frame);
}

void Screen::column(int column, int top, int bottom)
{
    for (int row = top; row <= bottom; ++row)
        text(column, row, glyphs(m_unicode, Line::single).glyphs[vertical], Style::frame);
}

void Screen::label(int column, int row, std::string_view text, int end_column)
{
    std::string out(text);
    int fill = end_column - column - width_of(text);
    if (fill > 0) {
        out += ' ';
        out += repeat(pick("·", "."), fill - 2);
        if (fill >= 2)
            out += ' ';
    }
    this->text(column, row, out);
}

void Screen::list(int column, int text_column, int row, std::span<const Entry> entries)
{
    for (const Entry& entry : entries) {
        text(column, row, entry.key, Style::key);
        text(text_column, row, entry.text);
        ++row;
    }
}

void Screen::titled_frame(std::string_view title)
{
    frame(1, 1, screen_columns, screen_rows, Line::double_);
    bar(2, screen_columns - 1, 2, title);
    rule(1, screen_columns, 3, Line::double_);
}

void Screen::show_until_a_key()
{
    constexpr std::string_view prompt = " Press any key to return to the menu ";
    const int start = centred(2, screen_columns - 1, screen_rows, prompt, Style::key);
    show(start + width_of(prompt) - 1, screen_rows);
}

void Screen::show(int cursor_column, int cursor_row)
{
    if (auto size = small_terminal(1)) {
        show_notice(notice_lines(*size, m_notice_for));
        return;
    }
    style(Style::plain);
    move(cursor_column, cursor_row);
    write_all(1, m_out);
}

void Screen::show_notice(const std::vector<std::string>& lines) const
{
    std::string out = cleared_screen(m_terminal);
    for (std::size_t i = 0; i < lines.size(); ++i)
        out += cursor_sequence(m_terminal, 1, int(i) + 1) + lines[i];
    write_all(1, out);
}

} // namespace daxi::companions
