// daxiset: asks for the five settings and saves them in daxi.dat.
#include "console.hh"
#include "program_words.hh"
#include "setup_program.hh"

int main(int argc, char** argv)
{
    // Any other word is ignored: every run asks the five questions.
    daxi::answer_help_or_version(argc, argv, {"daxiset", "",
        "Asks for the five settings (download folder, upload folder, speed, port,\n"
        "transfer program) and saves them in daxi.dat in the current directory.\n"
        "It takes no arguments."});
    daxi::Console console(argv[0] ? argv[0] : "daxiset");
    console.end_program(daxi::run_setup(console));
}
