// A block receiver's request to start ('C', 'G' or NAK), as one shows at the
// end of what a far side wrote: alone, or at the start of a row of its own
// (a boot loader's "Ready for binary download" line, then its 'C'). Only
// then is the byte a request and not the last letter of some text.
#pragma once

#include <optional>
#include <string_view>

namespace daxi::protocol {

std::optional<char> block_start_request(std::string_view seen);

} // namespace daxi::protocol
