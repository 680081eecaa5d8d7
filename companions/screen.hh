// A full 80 x 25 screen painted in one write: frames in Unicode box drawing
// where the locale is UTF-8 and in ASCII elsewhere, a few text styles that
// read on dark and light terminals alike, and the colours reset at the end.
#pragma once

#include "terminal_strings.hh"

#include <span>
#include <string>
#include <string_view>

#include "size_notice.hh"

namespace daxi::companions {

inline constexpr int screen_columns = 80;
inline constexpr int screen_rows = 25;

enum class Style {
    plain,    // the terminal's own colours
    title,    // bold, reverse video
    heading,  // bold magenta
    key,      // bold
    frame,    // green
};

enum class Line { single, double_ };

// A row of a two-column list: a key or a name in bold, then what it means.
struct Entry {
    const char* key;
    const char* text;
};

class Screen {
public:
    // Clears the screen; picks the line characters from the locale.
    Screen();

    bool unicode() const { return m_unicode; }

    // Text at column, row (from 1). Text holds no control characters.
    void text(int column, int row, std::string_view text, Style style = Style::plain);
    // Text centred between two columns; the column it starts at.
    int centred(int left, int right, int row, std::string_view text, Style style = Style::plain);
    // A reverse-video bar from left to right with text centred on it.
    void bar(int left, int right, int row, std::string_view text);
    void frame(int left, int top, int right, int bottom, Line line);
    // A rule across a frame, joined to its sides.
    void rule(int left, int right, int row, Line frame_line);
    // A horizontal line with nothing at its ends.
    void line(int left, int right, int row);
    // A vertical line.
    void column(int column, int top, int bottom);
    // Text, then leader dots up to (not including) end_column.
    void label(int column, int row, std::string_view text, int end_column);
    // One entry a row from row on: its key at column, its text at text_column.
    void list(int column, int text_column, int row, std::span<const Entry> entries);
    // A double frame round the whole screen, the title on a bar under its top.
    void titled_frame(std::string_view title);

    // Either form of a glyph the screens use beyond box drawing.
    std::string_view pick(std::string_view unicode, std::string_view ascii) const
    {
        return m_unicode ? unicode : ascii;
    }

    // Resets the colours, parks the cursor and writes everything at once;
    // on a terminal too small for it, a notice instead (size_notice.hh).
    void show(int cursor_column, int cursor_row);
    // The setup form's notice leaves its question rows free.
    void for_form() { m_notice_for = NoticeFor::form; }
    // For a screen the menu leaves up until any key: says so on the bottom
    // row and shows, the cursor on the blank that closes the prompt, where a
    // typed key would go.
    void show_until_a_key();

private:
    void show_notice(const std::vector<std::string>& lines) const;
    void move(int column, int row);
    void style(Style style);
    TerminalStrings m_terminal;
    std::string m_out;
    bool m_unicode;
    NoticeFor m_notice_for = NoticeFor::menu;
};

// Display width of text: one cell per character, UTF-8 counted by characters.
int width_of(std::string_view text);

} // namespace daxi::companions
