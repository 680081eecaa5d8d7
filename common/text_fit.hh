// Fitting text to a terminal's width: counted in characters (UTF-8
// sequences as one) or in bytes, shortened in the middle, wrapped at blanks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace daxi {

// Text split into what takes one column each: a byte, or in UTF-8 a byte
// with the continuation bytes after it.
std::vector<std::string_view> characters(std::string_view text, bool utf8);
int visible_length(std::string_view text, bool utf8);
// The first width characters of text.
std::string cut_to(std::string_view text, int width, bool utf8);
// Text of at most width characters: when longer, its first width - 1 and
// then mark, which takes one column.
std::string cut_end(std::string_view text, int width, bool utf8, std::string_view mark);
// Text of at most width characters: its start and end kept around a mark
// ("…" in UTF-8, "..." otherwise) when it is longer.
std::string shorten_middle(std::string_view text, int width, bool utf8);
// Text with each word (a run without blanks) of more than width characters
// shortened in the middle as shorten_middle() does: a name a sender or a
// user made thousands of bytes long is told by its start and its end.
std::string fit_words(std::string_view text, int width, bool utf8);
// Text broken at blanks into lines of at most width characters; a word
// longer than a line is broken inside.
std::vector<std::string> wrap_at_blanks(std::string_view text, int width, bool utf8);
// The bytes that write text on a terminal from the start of the cursor's
// row: wrapped at blanks to width, each row cleared before it is written
// (what was there would show through a shorter one) and ended by CR LF,
// since a menu in raw mode may have left output processing off.
std::string cleared_rows(std::string_view text, int width, bool utf8);

} // namespace daxi
