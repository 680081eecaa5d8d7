#include "value_display.hh"

#include "display_text.hh"
#include "text_fit.hh"

#include "screen_layout.hh"

namespace daxi {

std::string shown_value(std::string_view value, int column, const ValueDisplay& display)
{
    // Controls and bytes the terminal could not show are '?' first, since
    // the terminal would act on them.
    return cut_end(displayable(value, display.utf8), screen_layout::value_end - column + 1, display.utf8,
                   display.utf8 ? "\u2026" : ">");
}

} // namespace daxi
