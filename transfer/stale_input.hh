// What is waiting on a line when it is opened. A receiver that is there
// already has sent its start signal (NAK, C, a ZRINIT) and repeats it only
// every ten seconds or so: that is kept for our sender. The cancel an
// aborted run left behind would end the new transfer at once: that goes.
#pragma once

#include <string>
#include <string_view>

namespace daxi::transfer {

// The bytes without their cancels: runs of two or more CAN and the
// backspaces right after each. A CAN alone is ZMODEM's escape and stays.
std::string without_stale_cancels(std::string_view waiting);

} // namespace daxi::transfer
