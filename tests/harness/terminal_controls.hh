// What in a program's raw output a terminal would act on beyond what the
// programs draw with: a test that feeds outside text (file names, folder
// names, answers) looks here for anything of that text that got through.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace daxi::test {

// Each control in raw that is not a line end, a backspace or a CSI sequence
// (ESC [ parameters final) whose final byte is in drawn_with, described with
// its offset. With utf8 the output is read as UTF-8: a byte that is not part
// of valid UTF-8 and the C1 characters U+0080-U+009F count; without it, the
// C1 bytes 0x80-0x9F do.
std::vector<std::string> stray_controls(std::string_view raw, bool utf8, std::string_view drawn_with = "HJKlh");

} // namespace daxi::test
