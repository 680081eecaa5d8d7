// Sender names.
#include "sender_names.hh"

namespace daxi::transfer {

std::optional<std::string> refused_name(std::string_view name)
{
    if (!name.empty() && name.front() == '/')
        return "it is an absolute path";
    size_t start = 0;
    while (start <= name.size()) {
        size_t slash = name.find('/', start);
        std::string_view part = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part == "..")
            return "it leads out of the download folder";
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return std::nullopt;
}

} // namespace daxi::transfer
