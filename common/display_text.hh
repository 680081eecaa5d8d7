// Text that came from outside (file names, settings, folder names, a child's
// output) made safe to write to a terminal: nothing in it can move the
// cursor, change a mode or start a sequence.
#pragma once

#include <string>
#include <string_view>

namespace daxi {

// For a terminal taking UTF-8. C0 controls, DEL, C1 controls (the raw bytes
// 0x80-0x9F and their UTF-8 forms U+0080-U+009F) each show as one '?', and
// so does every byte that is not part of valid UTF-8. Valid text is unchanged.
std::string displayable(std::string_view text);

// For a terminal taking one byte a character: C0 controls, DEL and the C1
// bytes 0x80-0x9F show as '?'; every other byte is left as it is.
std::string displayable_bytes(std::string_view text);

// The one of the two for the terminal at hand: utf8 as locale_is_utf8() says.
std::string displayable(std::string_view text, bool utf8);

// For a program that has not asked its locale: asks it (LC_CTYPE from the
// environment) and takes the one of the two it calls for.
std::string displayable_here(std::string_view text);

// Text as one word of a line that programs split at blanks: every byte of a
// blank, a control (C0, DEL, C1 raw or as UTF-8), a backslash or anything
// that is not valid UTF-8 is written \xHH (two upper-case hex digits); the
// rest is left as it is, so that the word reads back exactly.
std::string escaped_word(std::string_view text);

} // namespace daxi
