#include "stale_input.hh"

namespace daxi::transfer {

namespace {

constexpr char can = 0x18;
constexpr char backspace = '\b';

} // namespace

std::string without_stale_cancels(std::string_view waiting)
{
    std::string kept;
    size_t at = 0;
    while (at < waiting.size()) {
        size_t run = at;
        while (run < waiting.size() && waiting[run] == can)
            ++run;
        if (run - at >= 2) {
            while (run < waiting.size() && waiting[run] == backspace)
                ++run;
        } else {
            run = at + 1;
            kept += waiting[at];
        }
        at = run;
    }
    return kept;
}

} // namespace daxi::transfer
