#include "talk_keys.hh"

namespace daxi::talk {

std::optional<TalkKey> talk_key_of(KeyCode key)
{
    if (!key.extended)
        return std::nullopt;
    for (const auto& binding : talk_key_bindings)
        if (binding.scan_code == key.code)
            return binding.key;
    return std::nullopt;
}

} // namespace daxi::talk
