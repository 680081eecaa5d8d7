// The names a sender gives, checked before anything is made under them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace daxi::transfer {

// Why a sender's name is refused; nullopt when it may be used.
std::optional<std::string> refused_name(std::string_view name);

struct Refusal {
    std::string name;
    std::string why;
};

} // namespace daxi::transfer
