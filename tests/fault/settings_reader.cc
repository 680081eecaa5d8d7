// Reads daxi.dat in the working directory the way the menu does, into
// values that were "old" before, and prints what came of it:
// "opened=1 taken=5 DL|UL|SPEED|PORT|PROGRAM".
#include "settings.hh"

#include <cstdio>

int main()
{
    daxi::Settings settings{"old", "old", "old", "old", "old"};
    auto read = daxi::read_settings(daxi::settings_file_name, settings);
    std::printf("opened=%d taken=%d %s|%s|%s|%s|%s\n", read.opened ? 1 : 0, read.values_taken,
                settings.dl_path.c_str(), settings.ul_path.c_str(), settings.speed.c_str(),
                settings.com_port.c_str(), settings.xfer_program.c_str());
    return 0;
}
