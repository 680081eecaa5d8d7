// Saves five values (its arguments) as daxi.dat in the working directory
// the way both programs do, and says what came of it: "saved", or the
// error text with status 1. Lets the save be failed call by call.
#include "settings.hh"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: settings_saver DL UL SPEED PORT PROGRAM\n");
        return 2;
    }
    daxi::Settings settings{argv[1], argv[2], argv[3], argv[4], argv[5]};
    auto saved = daxi::save_settings(daxi::settings_file_name, settings);
    if (!saved.saved) {
        std::printf("%s\n", saved.error.c_str());
        return 1;
    }
    std::printf("saved\n");
    return 0;
}
