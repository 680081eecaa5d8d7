#include "menu_keys.hh"

#include <algorithm>

#include "transfer_kinds.hh"

namespace daxi {

namespace {

KeyChoice look_up_key(const MenuKey& key)
{
    const auto kinds = transfer_kinds();
    const auto kind = std::find_if(kinds.begin(), kinds.end(),
                                   [&key](const TransferKind& row) { return row.key == key; });
    if (kind != kinds.end())
        return {MenuAction::transfer, static_cast<int>(kind - kinds.begin()) + 1};
    const auto binding = std::find_if(function_keys.begin(), function_keys.end(),
                                      [&key](const KeyBinding& row) { return row.key == key; });
    return binding == function_keys.end() ? KeyChoice{} : KeyChoice{binding->action};
}

} // namespace

KeyChoice look_up_ordinary(int code)
{
    return look_up_key(ordinary_key(code));
}

KeyChoice look_up_extended(int scan_code)
{
    return look_up_key(extended_key(scan_code));
}

} // namespace daxi
