#include "failure_text.hh"

#include <cstring>

namespace daxi {

std::string failure_text(std::string_view what, int error)
{
    return std::string(what) + ": " + std::strerror(error);
}

} // namespace daxi
