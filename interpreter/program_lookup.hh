// Finding the program a command word names, in the order DOS users expect:
// the current directory (NAME.com, NAME.exe, NAME.bat in any letter case),
// then the bundled programs, then PATH. A drive prefix ("C:") is ignored.
#pragma once

#include <string>
#include <string_view>

namespace daxi::interpreter {

enum class ProgramKind { executable, batch };

enum class LookupStatus {
    found,
    not_found,
    not_executable,  // a file by that name is there but may not be run
};

struct Lookup {
    LookupStatus status = LookupStatus::not_found;
    ProgramKind kind = ProgramKind::executable;
    std::string path;  // found: what to run; not_executable: what was refused
};

// "C:COMMAND" -> "COMMAND"; a word without a drive stays as it is.
std::string_view without_drive(std::string_view word);

// COMMAND, COMMAND.COM or COMMAND.EXE in any letter case: this interpreter.
bool names_this_interpreter(std::string_view name);

// name has no drive prefix. A name holding "/" is a path and is not looked up.
Lookup find_program(std::string_view name);

} // namespace daxi::interpreter
