#include "terminal_strings.hh"

#include "key_table.hh"

#include <string_view>

#include <curses.h>
#include <term.h>

namespace daxi {
namespace {

// terminfo's padding, $<5> or $<2*/>, is a delay for tputs to make, not
// bytes for the terminal.
std::string without_padding(std::string_view text)
{
    std::string result;
    while (!text.empty()) {
        const auto start = text.find("$<");
        const auto end = start == std::string_view::npos ? start : text.find('>', start);
        if (end == std::string_view::npos) {
            result += text;
            break;
        }
        result += text.substr(0, start);
        text.remove_prefix(end + 1);
    }
    return result;
}

std::string capability(const char* name)
{
    const char* value = tigetstr(const_cast<char*>(name));
    if (value == nullptr || value == reinterpret_cast<const char*>(-1))
        return {};
    return without_padding(value);
}

} // namespace

TerminalStrings load_terminal_strings(int fd)
{
    TerminalStrings strings;
    int error = 0;
    // With an error slot, an unknown terminal is reported here, not printed.
    if (setupterm(nullptr, fd, &error) != OK)
        return strings;
    strings.cup_template = capability("cup");
    strings.clear_to_end = capability("ed");
    strings.attributes_off = capability("sgr0");
    for (const CapabilityKey& entry : terminfo_key_capabilities()) {
        std::string bytes = capability(entry.capability);
        // Keys that send a control character (Ctrl+H for Left on old
        // terminals) would hide that character; only sequences are taken.
        if (bytes.size() >= 2 && bytes[0] == '\x1b')
            strings.keys.push_back({std::move(bytes), entry.key});
    }
    // Everything needed is copied; tiparm works without a loaded terminal.
    del_curterm(cur_term);
    return strings;
}

std::string cursor_address_for(const TerminalStrings& strings, int column, int row)
{
    if (strings.cup_template.empty())
        return {};
    const char* filled = tiparm(strings.cup_template.c_str(), row - 1, column - 1);
    return filled ? without_padding(filled) : std::string();
}

} // namespace daxi
