#include "menu_keys.hh"

#include <algorithm>

namespace daxi {

namespace {

template <std::size_t N>
KeyChoice look_up(const std::array<KeyBinding, N>& half, int code)
{
    auto found = std::find_if(half.begin(), half.end(),
                              [code](const KeyBinding& binding) { return binding.code == code; });
    return found == half.end() ? KeyChoice{} : found->choice;
}

} // namespace

KeyChoice look_up_ordinary(int code)
{
    return look_up(ordinary_keys, code);
}

KeyChoice look_up_extended(int scan_code)
{
    return look_up(extended_keys, scan_code);
}

} // namespace daxi
