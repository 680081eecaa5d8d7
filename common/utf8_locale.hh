// Whether the user's locale (LC_CTYPE from the environment) takes UTF-8.
#pragma once

namespace daxi {

// Sets LC_CTYPE from the environment, then asks for its character set;
// "UTF-8" and "utf8" count, in any letter case.
bool locale_is_utf8();

} // namespace daxi
