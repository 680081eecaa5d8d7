#include "decimal_number.hh"

#include <charconv>
#include <system_error>

namespace daxi {

std::optional<std::uint64_t> decimal_number(std::string_view text, std::uint64_t most)
{
    // from_chars alone would take a leading minus for a signed type; the
    // first character is checked so that only digits ever count.
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > most)
        return std::nullopt;
    return value;
}

} // namespace daxi
