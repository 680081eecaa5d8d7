#include "block_start_request.hh"

namespace daxi::protocol {

std::optional<char> block_start_request(std::string_view seen)
{
    // A receiver asks again and again: a run of the same request is one.
    if (seen.empty())
        return std::nullopt;
    char request = seen.back();
    if (request != 'C' && request != 'G' && request != '\x15')
        return std::nullopt;
    std::size_t start = seen.find_last_not_of(request);
    if (start == std::string_view::npos)
        return request;
    char before = seen[start];
    if (before == '\n' || before == '\r')
        return request;
    return std::nullopt;
}

} // namespace daxi::protocol
