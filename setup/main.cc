// daxiset: asks for the five settings and saves them in daxi.dat.
#include "console.hh"
#include "setup_program.hh"

int main(int, char** argv)
{
    daxi::Console console(argv[0] ? argv[0] : "daxiset");
    console.end_program(daxi::run_setup(console));
}
