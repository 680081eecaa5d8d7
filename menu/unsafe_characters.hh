// Characters that must not reach a command line from a setting or a typed
// name: control characters, and those a command interpreter acts on
// (redirection, pipes, separators, substitution, quoting). Our own
// interpreter takes them as plain text, but COMSPEC may name another one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace daxi {

// The first unsafe character of text, if any.
std::optional<unsigned char> first_unsafe_character(std::string_view text);

// How a character is named in a message: 'x' for one that prints,
// Ctrl+X style or a code for a control character.
std::string describe_character(unsigned char c);

} // namespace daxi
