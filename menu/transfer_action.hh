// Runs one transfer: uploads ask for a file name first, downloads start on
// top of the menu screen. Nothing runs that could not run as the user
// expects: a setting or name an interpreter would act on, or a line too long
// to be run, is told to the user instead.
#pragma once

#include <string>

#include "console.hh"
#include "settings.hh"
#include "transfer_kinds.hh"
#include "transfer_rules.hh"

namespace daxi {

class TransferAction {
public:
    // utf8: whether the terminal takes UTF-8, for showing the kept name.
    TransferAction(Console& console, bool utf8);

    // kind is 1 to 9; returns once the command line has run (or was refused).
    void run(int kind, const Settings& settings);

private:
    void upload(const TransferKind& kind, const Settings& settings);
    void download(const TransferKind& kind, const Settings& settings);
    // The line built with the name read, or with the one kept when the
    // input ends.
    CommandLine read_file_name(const TransferKind& kind, const Settings& settings);
    void run_line(const CommandLine& line, const Settings& settings);
    void tell_not_run(const std::string& reason);

    Console& m_console;
    bool m_utf8;
    std::string m_file_name;   // the latest upload's name, kept across uploads
};

} // namespace daxi
